#include "toolkit/names.h"

#include <array>
#include <optional>

namespace toolkit {

namespace {

// Windows-1252's bytes 0x80 to 0x9F; the five it leaves undefined stand for the C1 controls
// of the same number, so that every byte reads as some character.
constexpr std::array<char32_t, 32> kHigh1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::u32string From1252(std::string_view bytes) {
    std::u32string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text.push_back(b >= 0x80 && b < 0xA0 ? kHigh1252[b - 0x80] : char32_t{b});
    }
    return text;
}

// The characters of bytes when they are valid UTF-8: no overlong forms, no surrogates,
// nothing past U+10FFFF.
std::optional<std::u32string> FromUtf8(std::string_view bytes) {
    std::u32string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const int follow = lead < 0x80 ? 0 : lead >= 0xC2 && lead < 0xE0 ? 1 : lead >= 0xE0 && lead < 0xF0 ? 2
                         : lead >= 0xF0 && lead < 0xF5 ? 3 : -1;
        if (follow < 0 || bytes.size() - i <= std::size_t(follow)) return std::nullopt;
        char32_t c = follow == 0 ? lead : lead & (0x3F >> follow);
        for (int k = 1; k <= follow; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + std::size_t(k)]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            c = c << 6 | (next & 0x3F);
        }
        constexpr std::array<char32_t, 4> kLeast = {0, 0x80, 0x800, 0x10000};
        if (c < kLeast[std::size_t(follow)] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return std::nullopt;
        text.push_back(c);
        i += std::size_t(follow) + 1;
    }
    return text;
}

// Simple case folding of the Latin letters that Windows-1252 holds.
char32_t FoldLatin(char32_t c) {
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
    switch (c) {
    case 0x0160: return 0x0161;  // Š
    case 0x0152: return 0x0153;  // Œ
    case 0x017D: return 0x017E;  // Ž
    case 0x0178: return 0x00FF;  // Ÿ
    default: return c;
    }
}

std::u32string Folded(std::u32string text) {
    for (char32_t& c : text) c = FoldLatin(c);
    return text;
}

// A name's characters: as UTF-8 when it is valid UTF-8, else as Windows-1252.
std::u32string Characters(std::string_view bytes) {
    if (auto text = FromUtf8(bytes)) return std::move(*text);
    return From1252(bytes);
}

bool HasHighBytes(std::string_view bytes) {
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

// Equal but for the case of A to Z, bytes as they stand.
bool EqualAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y && (x | 0x20) != (y | 0x20)) return false;
        if (x != y && ((x | 0x20) < 'a' || (x | 0x20) > 'z')) return false;
    }
    return true;
}

}  // namespace

NameMatcher::NameMatcher(std::string_view name) : name_(name), folded_(Folded(Characters(name))) {
    if (HasHighBytes(name) && FromUtf8(name)) foldedAs1252_ = Folded(From1252(name));
}

NameMatch NameMatcher::Match(std::string_view entry) const {
    if (entry == name_) return kExactName;
    if (EqualAsciiCase(entry, name_)) return kAsciiCase;
    if (!HasHighBytes(entry) && !HasHighBytes(name_)) return kNoMatch;  // only A to Z fold there
    const std::u32string folded = Folded(Characters(entry));
    if (folded == folded_) return kLatinCase;
    if (!foldedAs1252_.empty() && folded == foldedAs1252_) return kAsWindows1252;
    return kNoMatch;
}

std::u32string FoldedReading(std::string_view entry) { return Folded(Characters(entry)); }

void NameIndex::Add(std::string_view entry) { byFolded_[FoldedReading(entry)].emplace_back(entry); }

std::optional<std::string> NameIndex::BestMatch(std::string_view name) const {
    const NameMatcher matcher(name);
    NameMatch best = kNoMatch;
    std::optional<std::string> found;
    for (const std::u32string* key : {&matcher.FoldedName(), &matcher.FoldedNameAs1252()}) {
        const auto entries = byFolded_.find(*key);
        if (entries == byFolded_.end()) continue;
        for (const std::string& entry : entries->second) {
            const NameMatch match = matcher.Match(entry);
            if (match < best || (match == best && match != kNoMatch && *found > entry)) {
                best = match;
                found = entry;
            }
        }
    }
    return found;
}

}  // namespace toolkit
