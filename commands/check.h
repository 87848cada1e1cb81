// Checking a world: every problem the game would meet in it, and the mistakes map makers make.
#pragma once

#include <ostream>

namespace commands {

// Checks the world in the current folder by the game's own reading and loading, and writes
// to out one line for each problem found, "FILE:LINE:COLUMN: error|hint|warning: message",
// then a summary line. Returns 0 when the game would load the world and draw every frame
// without "Fel i programet!", 1 otherwise.
int CheckWorld(std::ostream& out);

}  // namespace commands
