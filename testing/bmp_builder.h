// BMP files made in code for the reader's tests and the worlds tests write. Written here and
// not by the tools' writer, which is itself checked against the reader.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace test_support {

using BmpBytes = std::vector<std::uint8_t>;

// The compression field's values.
inline constexpr std::uint32_t kBmpRgb = 0, kBmpRle8 = 1, kBmpRle4 = 2, kBmpBitFields = 3;

// A file with a 14-byte file header and a 40-byte info header, then `table` (the colour table
// as 0x00RRGGBB, or the bit-field masks) and `rows`, the pixel data as it stands in the file.
// The header's fields say what is given, whatever it holds: sizes may be absurd, rows short.
BmpBytes MakeBmp(int width, int height, int bits, const std::vector<std::uint32_t>& table, const BmpBytes& rows,
                 std::uint32_t compression = kBmpRgb);

// A 24-bit bottom-up file of w x h pixels coloured by colour(x, y) as 0x00RRGGBB, (0, 0) at
// the top left; rows padded to four bytes.
BmpBytes MakeBmp24(int w, int h, const std::function<std::uint32_t(int, int)>& colour);
BmpBytes SolidBmp24(int w, int h, std::uint32_t colour);

}  // namespace test_support
