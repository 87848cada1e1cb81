#include "program.h"

namespace e2e {

std::filesystem::path ProgramPath() { return QUARNBY_PROGRAM; }

Environment ProgramEnvironment(const std::string& display) {
    // SDL is held to X11 so that an environment meant for headless runs does not divert it.
    return {{"DISPLAY", display}, {"SDL_VIDEODRIVER", "x11"}, {"WAYLAND_DISPLAY", ""}};
}

}  // namespace e2e
