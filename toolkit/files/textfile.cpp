#include "toolkit/files/textfile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "toolkit/files/exceptions.h"
#include "toolkit/files/files.h"

namespace toolkit {

namespace {

constexpr std::uint8_t CR = 0x0D, LF = 0x0A, CtrlZ = 0x1A;
constexpr std::size_t kPartSize = 64 * 1024;

[[noreturn]] void Fail(int error) { throw Exception(FileErrorMessage(error)); }

}  // namespace

TTextFile::TTextFile(std::string_view fileName) : fd_(OpenDataFile(fileName)) {
    if (fd_ < 0) Fail(errno);
}

TTextFile::TTextFile(std::vector<std::uint8_t> bytes) : part_(std::move(bytes)) {}

TTextFile::~TTextFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool TTextFile::HasByte() {
    if (pos_ < part_.size()) return true;
    if (fd_ < 0) return false;
    start_ += part_.size();
    pos_ = 0;
    part_.resize(kPartSize);
    ssize_t got;
    while ((got = ::pread(fd_, part_.data(), part_.size(), off_t(start_))) < 0 && errno == EINTR) {
    }
    if (got < 0) {
        part_.clear();
        Fail(errno);
    }
    part_.resize(std::size_t(got));
    if (got > 0) return true;
    ::close(fd_);
    fd_ = -1;
    return false;
}

bool TTextFile::Eof() { return !HasByte() || part_[pos_] == CtrlZ; }

std::string TTextFile::ReadLine() {
    std::string line;
    while (HasByte()) {
        const auto from = part_.begin() + std::ptrdiff_t(pos_);
        const auto end = std::find_if(from, part_.end(), [](std::uint8_t b) { return b == CR || b == CtrlZ; });
        const std::size_t length = std::size_t(end - from);
        const std::size_t kept = std::min(length, kKeptLineLength - line.size());
        line.append(reinterpret_cast<const char*>(part_.data()) + pos_, kept);
        pos_ += length;
        if (end != part_.end()) break;
    }
    if (HasByte() && part_[pos_] == CR) {
        ++pos_;
        if (HasByte() && part_[pos_] == LF) ++pos_;
    }
    return line;
}

}  // namespace toolkit
