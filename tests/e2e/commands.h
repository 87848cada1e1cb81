// Running the program's commands that need no display, and reading what they wrote.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

struct CommandResult {
    int status = -1;  // the exit status; -1 when the program did not exit by itself
    std::string out;
    std::string err;
};

// Runs the program with args in workingDir and without a display (DISPLAY and WAYLAND_DISPLAY
// unset), so that a command that made a window system would fail; waits for it to end.
CommandResult RunCommand(const std::vector<std::string>& args, const std::filesystem::path& workingDir);

}  // namespace e2e
