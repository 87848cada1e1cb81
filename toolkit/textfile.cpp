/*
 * Holds the whole file in memory and moves one position forward through it; a blank line and the
 * end both read as empty, so only Eof tells them apart.
 */
#include "toolkit/textfile.h"

#include <cerrno>
#include <utility>

#include "toolkit/exceptions.h"
#include "toolkit/files.h"

namespace {
constexpr std::uint8_t CR = 0x0D, LF = 0x0A, CtrlZ = 0x1A;
}

TTextFile::TTextFile(std::string_view fileName) {
    if (const int error = toolkit::ReadWholeFile(fileName, bytes_)) throw toolkit::Exception(toolkit::FileErrorMessage(error));
}

TTextFile::TTextFile(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

bool TTextFile::Eof() const { return pos_ >= bytes_.size() || bytes_[pos_] == CtrlZ; }

std::string TTextFile::ReadLine() {
    const std::size_t start = pos_;
    while (pos_ < bytes_.size() && bytes_[pos_] != CR && bytes_[pos_] != CtrlZ) ++pos_;
    std::string line(reinterpret_cast<const char*>(bytes_.data()) + start, pos_ - start);
    // Ctrl-Z is not stepped over, so Eof stays true once reached.
    if (pos_ < bytes_.size() && bytes_[pos_] == CR) {
        ++pos_;
        // An LF without a CR before it stays in the line: "a\nb\r\n" gives "a\nb" and leaves pos_
        // at 5.
        if (pos_ < bytes_.size() && bytes_[pos_] == LF) ++pos_;
    }
    return line;
}
