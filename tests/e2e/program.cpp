#include "program.h"

namespace e2e {

std::filesystem::path ProgramPath() { return QUARNBY_PROGRAM; }

Environment ProgramEnvironment(const std::string& display) {
    // As a player starts it: no video driver named (an inherited one is removed), no Wayland.
    return {{"DISPLAY", display}, {"SDL_VIDEODRIVER", ""}, {"WAYLAND_DISPLAY", ""}};
}

}  // namespace e2e
