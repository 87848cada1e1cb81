// Checking a world: every problem the game would meet in it, and the mistakes map makers make.
#pragma once

#include <ostream>
#include <string_view>

namespace commands {

// Checks the world in the current folder by the game's own reading and loading, and writes
// to out one line for each problem found, "FILE:LINE:COLUMN: error|hint|warning: message",
// then a summary line; each FILE has folder in front, the world's folder as the caller names
// it, so that the places lead to the files from where the caller is. Returns 0 when the game
// would load the world and draw every frame without "Fel i programet!", 1 otherwise.
int CheckWorld(std::ostream& out, std::string_view folder = {});

}  // namespace commands
