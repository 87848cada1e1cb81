// Reading whole files by the names the game uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Turns a name of the game's into a path for this system: "\" separates directories as
// "/" does. When no file of that exact name exists, a file in the same directory whose
// name differs only in letter case is used instead; the exact name wins.
std::string ResolvePath(std::string_view name);

// Reads the whole file into bytes, reusing its storage. Returns 0, or the errno of the
// failure to open or read it.
int ReadWholeFile(std::string_view name, std::vector<std::uint8_t>& bytes);
