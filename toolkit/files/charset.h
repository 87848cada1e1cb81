// The game's text as characters: UTF-8 read and written, Windows-1252 (the code page the data
// files were written in on Windows) read, and the separator of a file name. Entry points:
//   DecodeUtf8   the valid UTF-8 sequence at the start of some bytes, or none
//   IsUtf8       whether some bytes are valid UTF-8 throughout
//   AppendUtf8   one character written as UTF-8
//   From1252     one byte read as Windows-1252, the five bytes it leaves undefined as chosen
//   ToSlashes    a file name's "\" turned into "/", the separator the system reads
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace toolkit {

// The length of the valid UTF-8 sequence at the start of bytes and its character in
// character; 0 (and character untouched or partly built) when bytes are empty or start with
// anything else: an overlong form, a surrogate, a character past U+10FFFF, a cut sequence.
std::size_t DecodeUtf8(std::string_view bytes, char32_t& character);

// Whether bytes are a sequence of valid UTF-8 characters (as DecodeUtf8 takes them), end to end.
bool IsUtf8(std::string_view bytes);

// Appends c, a character up to U+10FFFF, to out as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// What the five bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) read as.
enum class Undefined1252 {
    kC1Control,    // the C1 control of the same number, so that every byte is a character of its own
    kReplacement,  // U+FFFD REPLACEMENT CHARACTER, as a shown text says "no character here"
};

// The character that byte stands for in Windows-1252.
char32_t From1252(unsigned char byte, Undefined1252 undefined);

// The game's file names separate folders with "\" as Windows does; the system reads "/".
inline void ToSlashes(std::span<char> name) { std::replace(name.begin(), name.end(), '\\', '/'); }

inline std::string WithSlashes(std::string_view name) {
    std::string path(name);
    ToSlashes(path);
    return path;
}

}  // namespace toolkit
