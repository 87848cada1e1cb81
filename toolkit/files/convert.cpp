/*
 * Turns a text into a 32-bit integer or throws. StrToInt cuts the text at a zero byte, Parse skips
 * spaces and picks the base by prefix, and ParseHex or ParseDecimal must then accept every
 * character left. These helpers set value only on success and otherwise return false, which
 * StrToInt turns into the exception.
 */
#include "toolkit/files/convert.h"

#include <algorithm>
#include <string>

#include "toolkit/files/exceptions.h"

namespace toolkit {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ParseHex(std::string_view digits, std::int32_t& value) {
    if (digits.empty()) return false;
    std::uint32_t result = 0;
    int significant = 0;
    for (char c : digits) {
        const int d = HexDigit(c);
        if (d < 0) return false;
        // Leading zeros don't count towards the eight digits: $0000000001 passes, $100000000
        // fails.
        if (significant > 0 || d != 0) ++significant;
        if (significant > 8) return false;
        result = (result << 4) | std::uint32_t(d);
    }
    // $FFFFFFFF becomes -1.
    value = static_cast<std::int32_t>(result);
    return true;
}

bool ParseDecimal(std::string_view text, std::int32_t& value) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    // The negative side reaches one further: -2147483648 passes, 2147483648 doesn't.
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::int64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + (c - '0');
        // Tested after each digit, so result can't overflow its 64 bits however long the text is.
        if (result > limit) return false;
    }
    value = static_cast<std::int32_t>(negative ? -result : result);
    return true;
}

bool Parse(std::string_view text, std::int32_t& value) {
    // For spaces alone the search gives npos, which min turns into the size; ParseDecimal then
    // refuses the empty rest.
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    if (text.starts_with("0x") || text.starts_with("0X")) return ParseHex(text.substr(2), value);
    if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) return ParseHex(text.substr(1), value);
    return ParseDecimal(text, value);
}

}  // namespace

std::int32_t StrToInt(std::string_view text) {
    // The text ends at a zero byte, for the message as well.
    text = text.substr(0, text.find('\0'));
    std::int32_t value = 0;
    if (!Parse(text, value)) throw Exception("'" + std::string(text) + "' is not a valid integer value");
    return value;
}

}  // namespace toolkit
