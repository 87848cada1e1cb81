// Sequential text files: lines end at CR, Ctrl-Z or the end of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

class TTextFile {
public:
    // The most bytes of a line that ReadLine gives; the rest of a longer line is passed over.
    // Far more than any name the system can open or any number's text; a huge line then costs
    // this much however long it is.
    static constexpr std::size_t kKeptLineLength = std::size_t{16} << 20;

    // Opens the file, found by its name as toolkit::ResolvePath finds it. Throws Exception
    // with the message for the failure: "File not found", "Invalid filename", "Too many
    // open files", "File access denied" or "I/O error N". The file is read as its lines are,
    // a part at a time, so a read that fails later throws from Eof or ReadLine.
    explicit TTextFile(std::string_view fileName);
    // Reads lines from bytes already in memory.
    explicit TTextFile(std::vector<std::uint8_t> bytes);
    ~TTextFile();
    TTextFile(const TTextFile&) = delete;
    TTextFile& operator=(const TTextFile&) = delete;

    // True when no bytes remain or the next one is Ctrl-Z.
    bool Eof();
    // Reads one line (its first kKeptLineLength bytes) and moves past it; at the end of the
    // file, the empty string.
    std::string ReadLine();
    // How many bytes lie before the next line: where that line starts in the file.
    std::size_t Position() const { return start_ + pos_; }

private:
    // Whether a byte is there to look at, reading the next part of the file when needed.
    bool HasByte();

    int fd_ = -1;                     // the open file, or -1 for bytes given or read to the end
    std::vector<std::uint8_t> part_;  // the part of the file read last, or the bytes given
    std::size_t start_ = 0;           // where part_ starts in the file
    std::size_t pos_ = 0;             // the next byte, in part_
};

}  // namespace toolkit
