// How a file name of the game's matches a directory entry when no entry has the exact name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// Simple case folding of the Latin letters that Windows-1252 holds (see kLatinCase): their
// lower case; any other character as it is.
char32_t FoldLatin(char32_t c);

// How entry matches name: one name compared with the entries of a directory in turn, its
// own readings made once.
class NameMatcher {
public:
    explicit NameMatcher(std::string_view name);
    NameMatch Match(std::string_view entry) const;
    // The folded readings an entry must have to match at all (see FoldedReading); the
    // second is empty for a name that has no other reading.
    const std::u32string& FoldedName() const { return folded_; }
    const std::u32string& FoldedNameAs1252() const { return foldedAs1252_; }

private:
    std::string_view name_;
    std::u32string folded_;        // name read as UTF-8 or Windows-1252, case folded
    std::u32string foldedAs1252_;  // a UTF-8 name read as Windows-1252, case folded; else empty
};

// The best of the entries offered, in any order, by how they match the matcher's name: of
// equally good matches the first in byte order, so that the choice does not depend on the
// order a directory lists its entries in.
class BestEntry {
public:
    explicit BestEntry(const NameMatcher& matcher) : matcher_(matcher) {}
    void Offer(std::string_view entry);
    // The best so far; nullopt while none matches.
    const std::optional<std::string>& Found() const { return found_; }

private:
    const NameMatcher& matcher_;
    NameMatch best_ = kNoMatch;
    std::optional<std::string> found_;
};

// An entry's characters (as UTF-8 when it is valid UTF-8, else as Windows-1252) case folded:
// an entry matches a name only when this equals the name's FoldedName or FoldedNameAs1252.
std::u32string FoldedReading(std::string_view entry);

// The entries of one directory by their folded readings, so that finding the best match of
// a name costs a look-up instead of a pass over every entry.
class NameIndex {
public:
    void Add(std::string_view entry);
    // The entry that matches name best by NameMatcher; of equally good matches the first in
    // byte order; nullopt when none matches.
    std::optional<std::string> BestMatch(std::string_view name) const;

private:
    std::unordered_map<std::u32string, std::vector<std::string>> byFolded_;
};

}  // namespace toolkit
