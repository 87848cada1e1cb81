#include "toolkit/files/names.h"

#include <optional>

#include "toolkit/files/charset.h"

namespace toolkit {

namespace {

// A name's bytes as Windows-1252; the five bytes it leaves undefined stand for the C1 controls
// of the same number, so that every byte reads as a character of its own and two names that
// differ there never fold alike.
std::u32string From1252(std::string_view bytes) {
    std::u32string text;
    text.reserve(bytes.size());
    for (const char c : bytes)
        text.push_back(toolkit::From1252(static_cast<unsigned char>(c), Undefined1252::kC1Control));
    return text;
}

// The characters of bytes when they are valid UTF-8 (see DecodeUtf8).
std::optional<std::u32string> FromUtf8(std::string_view bytes) {
    std::u32string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(bytes, c);
        if (length == 0) return std::nullopt;
        text.push_back(c);
        bytes.remove_prefix(length);
    }
    return text;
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

NameMatcher::NameMatcher(std::string_view name) : name_(name), folded_(Folded(Characters(name))) {
    if (HasHighBytes(name) && toolkit::IsUtf8(name)) foldedAs1252_ = Folded(From1252(name));
}

NameMatch NameMatcher::Match(std::string_view entry) const {
    if (entry == name_) return kExactName;
    if (EqualAsciiCase(entry, name_)) return kAsciiCase;
    if (!HasHighBytes(entry) && !HasHighBytes(name_)) return kNoMatch;  // only A to Z fold there
    const std::u32string folded = FoldedReading(entry);
    if (folded == folded_) return kLatinCase;
    if (!foldedAs1252_.empty() && folded == foldedAs1252_) return kAsWindows1252;
    return kNoMatch;
}

std::u32string FoldedReading(std::string_view entry) { return Folded(Characters(entry)); }

void NameIndex::Add(std::string_view entry) { byFolded_[FoldedReading(entry)].emplace_back(entry); }

void BestEntry::Offer(std::string_view entry) {
    const NameMatch match = matcher_.Match(entry);
    if (match < best_ || (match == best_ && match != kNoMatch && *found_ > entry)) {
        best_ = match;
        found_ = entry;
    }
}

std::optional<std::string> NameIndex::BestMatch(std::string_view name) const {
    const NameMatcher matcher(name);
    BestEntry best(matcher);
    for (const std::u32string* key : {&matcher.FoldedName(), &matcher.FoldedNameAs1252()}) {
        const auto entries = byFolded_.find(*key);
        if (entries == byFolded_.end()) continue;
        for (const std::string& entry : entries->second) best.Offer(entry);
    }
    return best.Found();
}

}  // namespace toolkit
