// The program under test as the end-to-end tests see it: where it is, what it runs with, and
// the window it opens on a bare X server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// The program's title, the caption of its window and of its message boxes.
inline constexpr const char* kTitle = "Quarnby";
// The window's stored outer rectangle.
inline constexpr int kWindowX = 278;
inline constexpr int kWindowY = 161;
inline constexpr int kWindowWidth = 648;
inline constexpr int kWindowHeight = 507;
// The client area on a bare X server, which puts no frame around the window.
inline constexpr int kClientWidth = kWindowWidth;
inline constexpr int kClientHeight = kWindowHeight;
// The knight starts centred in the client area: 648 / 2 - 32, 507 / 2 - 32.
inline constexpr int kKnightStartX = 292;
inline constexpr int kKnightStartY = 221;
// The window colour, clBtnFace, as the screen shows it.
inline constexpr std::uint32_t kBtnFace = 0xF0F0F0;

using Environment = std::vector<std::pair<std::string, std::string>>;  // an empty value removes a name

// The program's executable.
std::filesystem::path ProgramPath();
// The environment the program (and a window manager beside it) runs with on `display`.
Environment ProgramEnvironment(const std::string& display);

}  // namespace e2e
