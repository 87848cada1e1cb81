// The one error type: raised with a message text that the error box shows.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace toolkit {

class Exception : public std::runtime_error {
public:
    // detail: one more line for standard error, where the box's text cannot say it all.
    explicit Exception(const std::string& message, std::string detail = {})
        : std::runtime_error(message), detail_(std::move(detail)) {}
    std::string Message() const { return what(); }
    const std::string& Detail() const { return detail_; }

private:
    std::string detail_;
};

// The message of a file that cannot be opened or read, as loading a picture words it.
inline std::string CannotOpenFile(const std::string& fileName) { return "Cannot open file " + fileName; }

}  // namespace toolkit
