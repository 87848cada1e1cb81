// The system interface in a web page: a canvas, the page's events, its dialog and clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "toolkit/forms/system.h"

class WebSystem : public toolkit::TSystem {
public:
    // The page's entry, before a game: waits until the page asks for one and returns the
    // folder of the in-memory file system that holds its world.
    virtual std::string WaitForStart() = 0;
    // The page's entry, after a game's message loop ended: the page offers to start again.
    virtual void GameEnded() = 0;
};

// A 0x00RRGGBB pixel as a canvas's image data holds it: the bytes R, G, B, A in memory.
inline std::uint32_t CanvasPixel(std::uint32_t p) {
    return 0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
}

// The page's canvas "#canvas" and dialog; the page's script (quarnby.js) must be loaded.
std::unique_ptr<WebSystem> CreateWebSystem();
