// Sequential text files: lines end at CR, Ctrl-Z or the end of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TTextFile {
public:
    // Opens and reads the file. Throws Exception with the message for the failure:
    // "File not found", "Invalid filename", "Too many open files", "File access denied"
    // or "I/O error N".
    explicit TTextFile(std::string_view fileName);
    // Reads lines from bytes already in memory.
    explicit TTextFile(std::vector<std::uint8_t> bytes);

    // True when no bytes remain or the next one is Ctrl-Z.
    bool Eof() const;
    // Reads one line and moves past it; at the end of the file, the empty string.
    std::string ReadLine();
    // How many bytes lie before the next line: where that line starts in the file.
    std::size_t Position() const { return pos_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};
