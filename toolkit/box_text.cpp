/*
 * Turns bytes of unknown encoding into UTF-8 that can be shown in a message box or written as one
 * line. BoxText takes one character at a time: it tries UTF-8 first, falls back to Windows-1252
 * for a single byte, replaces control characters with visible symbols and encodes the result
 * again. BoxLine joins a caption and a text that are already converted.
 */
#include "toolkit/box_text.h"

#include <algorithm>
#include <cstdint>

namespace toolkit {

namespace {

// Windows-1252's characters 0x80 to 0x9F; its five unused codes show as U+FFFD.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

// Outside 0x80 to 0x9F a byte's value is already its Unicode code point, so 0xE9 stays U+00E9.
char32_t FromWindows1252(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0) return kWindows1252High[byte - 0x80];
    return byte;
}

// The length of the valid UTF-8 sequence at the start of bytes and its character, or 0.
std::size_t DecodeUtf8(std::string_view bytes, char32_t& character) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // The caller must pass at least one byte.
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        character = lead;
        return 1;
    } else if (lead >= 0xC2 && lead < 0xE0) {
        length = 2, least = 0x80, character = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3, least = 0x800, character = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        length = 4, least = 0x10000, character = lead & 0x07;
    } else {
        return 0;
    }
    if (bytes.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        character = (character << 6) | (byte(i) & 0x3F);
    }
    const bool surrogate = character >= 0xD800 && character < 0xE000;
    // E0 80 80 has the right shape but decodes to 0, below the least value for three bytes, so it
    // is refused as overlong.
    if (character < least || character > 0x10FFFF || surrogate) return 0;
    return length;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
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

// A line feed is kept because it breaks lines in the box. A tab, 0x09, becomes U+2409.
char32_t Visible(char32_t c) {
    if (c == '\n') return c;
    if (c < 0x20) return 0x2400 + c;  // SYMBOL FOR NULL ...
    if (c == 0x7F) return 0x2421;     // SYMBOL FOR DELETE
    return c;
}

}  // namespace

std::string BoxText(std::string_view bytes) {
    std::string text;
    text.reserve(std::min(bytes.size(), kBoxTextLimit) + 8);
    std::size_t characters = 0;
    while (!bytes.empty()) {
        // Tested only while bytes remain, so a text of exactly kBoxTextLimit characters gets no
        // ellipsis.
        if (characters == kBoxTextLimit) {
            AppendUtf8(text, 0x2026);  // HORIZONTAL ELLIPSIS
            break;
        }
        char32_t c = 0;
        std::size_t length = DecodeUtf8(bytes, c);
        // Only one byte is given up, and decoding starts afresh at the next: E9 41 becomes U+00E9
        // and then "A".
        if (length == 0) {
            c = FromWindows1252(static_cast<unsigned char>(bytes.front()));
            length = 1;
        }
        AppendUtf8(text, Visible(c));
        bytes.remove_prefix(length);
        ++characters;
    }
    return text;
}

std::string BoxLine(std::string_view caption, std::string_view text) {
    std::string line;
    line.reserve(caption.size() + text.size() + 3);
    line.append(caption).append(": ").append(text);
    // The final line feed is added after this step, which would otherwise turn it into a space.
    std::replace(line.begin() + std::ptrdiff_t(caption.size()), line.end(), '\n', ' ');
    line += '\n';
    return line;
}

}  // namespace toolkit
