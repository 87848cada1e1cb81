// Text to integer conversion.
#pragma once

#include <cstdint>
#include <string_view>

namespace toolkit {

// Leading spaces, then decimal digits with an optional sign, or hexadecimal digits after
// "$", "x", "X", "0x" or "0X" (up to eight significant, taken as 32 bits). A zero byte ends
// the text. Throws Exception "'TEXT' is not a valid integer value" otherwise, TEXT as far
// as the zero byte.
std::int32_t StrToInt(std::string_view text);

}  // namespace toolkit
