#include "toolkit/forms/box_text.h"

#include <algorithm>
#include <cstdint>

#include "toolkit/files/charset.h"

namespace toolkit {

namespace {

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
        if (characters == kBoxTextLimit) {
            AppendUtf8(text, 0x2026);  // HORIZONTAL ELLIPSIS
            break;
        }
        char32_t c = 0;
        std::size_t length = DecodeUtf8(bytes, c);
        if (length == 0) {
            // A byte Windows-1252 leaves undefined stands for no character: shown as U+FFFD.
            c = From1252(static_cast<unsigned char>(bytes.front()), Undefined1252::kReplacement);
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
    std::replace(line.begin() + std::ptrdiff_t(caption.size()), line.end(), '\n', ' ');
    line += '\n';
    return line;
}

}  // namespace toolkit
