/*
 * Decodes and encodes UTF-8 a character at a time and maps single Windows-1252 bytes through a
 * table. The functions share no mutable state. DecodeUtf8 holds the rules of validity; IsUtf8
 * walks a text by calling it and dropping as many bytes as it returns, until none are left or it
 * returns 0.
 */
#include "toolkit/files/charset.h"

#include <array>

namespace toolkit {

namespace {

// Windows-1252's bytes 0x80 to 0x9F; each of the five it leaves undefined holds its own
// number (the C1 control), which is how From1252 tells them.
constexpr std::array<char32_t, 32> kHigh1252 = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::size_t DecodeUtf8(std::string_view bytes, char32_t& character) {
    if (bytes.empty()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        character = lead;
        return 1;
    } else if (lead >= 0xC2 && lead < 0xE0) {
        // 0xC0 and 0xC1 are left out because they could only begin overlong forms of characters
        // below 0x80.
        length = 2, least = 0x80, character = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3, least = 0x800, character = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        length = 4, least = 0x10000, character = lead & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to byte length - 1 without looking at the size.
    if (bytes.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        character = (character << 6) | (byte(i) & 0x3F);
    }
    const bool surrogate = character >= 0xD800 && character < 0xE000;
    // The lead byte alone can't rule these out: E0 80 AF builds 0x2F, under the 0x800 that three
    // bytes must reach, and F4 90 80 80 builds 0x110000.
    if (character < least || character > 0x10FFFF || surrogate) return 0;
    return length;
}

bool IsUtf8(std::string_view bytes) {
    char32_t c = 0;
    for (std::size_t length = 0; !bytes.empty(); bytes.remove_prefix(length))
        if ((length = DecodeUtf8(bytes, c)) == 0) return false;
    return true;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC gives E2 82 AC: its top 4 bits, then 6 and 6.
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

char32_t From1252(unsigned char byte, Undefined1252 undefined) {
    // Outside 0x80 to 0x9F, Windows-1252 numbers its characters as Unicode does.
    if (byte < 0x80 || byte >= 0xA0) return byte;
    const char32_t c = kHigh1252[byte - 0x80];
    if (c == byte && undefined == Undefined1252::kReplacement) return 0xFFFD;
    return c;
}

}  // namespace toolkit
