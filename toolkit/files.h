// Reading whole files by the names the game uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

// Turns a name of the game's into a path for this system: "\" separates directories as
// "/" does. When no file of that exact name exists, each directory or file name along the
// path that does not exist as it stands is matched regardless of ASCII letter case; the
// exact name wins. A name that matches nothing comes back with slashes only.
std::string ResolvePath(std::string_view name);

// Reads the whole plain file into the front of buffer and sets length to its size; buffer
// keeps its (possibly larger) size as room for the next file, so that reading a file that
// fits takes a single read and allocates nothing. Errors as ReadWholeFile.
int ReadFile(std::string_view name, std::vector<std::uint8_t>& buffer, std::size_t& length);
// The room ReadFile gives a buffer at first: enough for a usual tile picture; a larger file
// makes the buffer grow.
constexpr std::size_t kInitialReadSize = 32 * 1024;

// Reads the whole plain file into bytes, reusing its storage. Returns 0, or the errno of
// the failure to open or read it: ENOTDIR when the name's directory does not exist, EISDIR
// for a directory, EACCES for anything else that is not a plain file (a pipe, a device).
int ReadWholeFile(std::string_view name, std::vector<std::uint8_t>& bytes);

// The message for a failure to open or read a data file, from the errno that ReadFile or
// ReadWholeFile gave: "File not found", "Invalid filename", "Too many open files",
// "File access denied" or "I/O error N".
std::string FileErrorMessage(int error);

}  // namespace toolkit
