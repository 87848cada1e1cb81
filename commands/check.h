// Checking a world: every problem the game would meet in it, and the mistakes map makers make.
#pragma once

#include <ostream>
#include <string_view>

namespace commands {

// Checks the world in the current folder by the game's own reading and loading, and writes
// to out one line for each problem found, "FILE:LINE:COLUMN: error|hint|warning: message",
// then a summary line. Each FILE has folder in front, the world's folder as the caller names
// it, so that the places lead to the files from where the caller is. A fault of a whole data
// file (empty, UTF-16 or UTF-32, a byte-order mark) has one line in place of the problems
// that follow from it, then a "note" line that counts them; the summary counts the lines
// listed. Messages show bytes that are not UTF-8 as Windows-1252, as the game's standard
// error does. Returns 1 when there is an error, that is when the game would not load the
// world or not draw every frame without "Fel i programet!"; 0 otherwise, hints and warnings
// or not.
int CheckWorld(std::ostream& out, std::string_view folder = {});

}  // namespace commands
