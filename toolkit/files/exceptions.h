// The one error type: raised with a message text that the error box shows.
#pragma once

#include <stdexcept>
#include <string>

namespace toolkit {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// The message of a file that cannot be opened or read, as loading a picture words it.
inline std::string CannotOpenFile(const std::string& fileName) { return "Cannot open file " + fileName; }

}  // namespace toolkit
