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

// A w x h RLE8 picture, its top half kIdleTop and its bottom half kIdleBottom, one run a row,
// whose runs come after `idle` deltas that move by nothing (00 02 00 00): valid codes that
// make the stream 4 bytes longer each. Its image size field gives the codes' length, as
// writers give it; its file size is the file's.
inline constexpr std::uint32_t kIdleTop = 0xC02020, kIdleBottom = 0x2020C0;
BmpBytes IdleDeltasRle8(int w, int h, int idle);

}  // namespace test_support
