// How a file name of the game's matches a directory entry when no entry has the exact name.
#pragma once

#include <string>
#include <string_view>

namespace toolkit {

// How well entry matches name, the better the lower; kNoMatch when it does not match at all.
// - kAsciiCase: the same bytes but for the letter case of A to Z.
// - kLatinCase: the same characters but for the letter case of the Latin letters of
//   Windows-1252 (A to Z, À to Þ but ×, Š, Œ, Ž, Ÿ), each name read as UTF-8 when it is
//   valid UTF-8 and as Windows-1252 otherwise; so a name written on Windows (å as the byte
//   0xE5) finds the file an archive unpacked with a UTF-8 name, and "SMÅ.BMP" finds "små.bmp".
// - kAsWindows1252: a name that is valid UTF-8 read as Windows-1252 instead, then as
//   kLatinCase compares.
enum NameMatch { kExactName, kAsciiCase, kLatinCase, kAsWindows1252, kNoMatch };

// How entry matches name: one name compared with the entries of a directory in turn, its
// own readings made once.
class NameMatcher {
public:
    explicit NameMatcher(std::string_view name);
    NameMatch Match(std::string_view entry) const;

private:
    std::string_view name_;
    std::u32string folded_;          // name read as UTF-8 or Windows-1252, case folded
    std::u32string foldedAs1252_;    // a UTF-8 name read as Windows-1252, case folded; else empty
};

}  // namespace toolkit
