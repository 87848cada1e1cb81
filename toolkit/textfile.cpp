#include "toolkit/textfile.h"

#include <cerrno>
#include <utility>

#include "toolkit/exceptions.h"
#include "toolkit/files.h"

namespace {
constexpr std::uint8_t CR = 0x0D, LF = 0x0A, CtrlZ = 0x1A;
}

// The data files' messages are those of the classic file error codes: 2 file not found,
// 3 path not found, 4 too many open files, 5 access denied. Linux errors map onto them by
// meaning (ReadWholeFile reports a missing directory as ENOTDIR, a directory or another
// file that is not a plain one as EISDIR or EACCES); any other error is reported by its
// own errno.
std::string FileErrorMessage(int error) {
    switch (error) {
        case ENOENT: return "File not found";
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return "Invalid filename";
        case EMFILE:
        case ENFILE: return "Too many open files";
        case EACCES:
        case EPERM:
        case EISDIR: return "File access denied";
        default: return "I/O error " + std::to_string(error);
    }
}

TTextFile::TTextFile(std::string_view fileName) {
    if (const int error = ReadWholeFile(fileName, bytes_)) throw Exception(FileErrorMessage(error));
}

TTextFile::TTextFile(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

bool TTextFile::Eof() const { return pos_ >= bytes_.size() || bytes_[pos_] == CtrlZ; }

std::string TTextFile::ReadLine() {
    const std::size_t start = pos_;
    while (pos_ < bytes_.size() && bytes_[pos_] != CR && bytes_[pos_] != CtrlZ) ++pos_;
    std::string line(reinterpret_cast<const char*>(bytes_.data()) + start, pos_ - start);
    if (pos_ < bytes_.size() && bytes_[pos_] == CR) {
        ++pos_;
        if (pos_ < bytes_.size() && bytes_[pos_] == LF) ++pos_;
    }
    return line;
}
