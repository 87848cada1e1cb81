// The system interface in a web page: a canvas, the page's events, its dialog and clock.
#pragma once

#include <memory>
#include <string>

#include "toolkit/system.h"

class WebSystem : public toolkit::TSystem {
public:
    // The page's entry, before a game: waits until the page asks for one and returns the
    // folder of the in-memory file system that holds its world.
    virtual std::string WaitForStart() = 0;
    // The page's entry, after a game's message loop ended: the page offers to start again.
    virtual void GameEnded() = 0;
};

// The page's canvas "#canvas" and dialog; the page's script (quarnby.js) must be loaded.
std::unique_ptr<WebSystem> CreateWebSystem();
