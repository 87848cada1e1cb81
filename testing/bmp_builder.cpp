/*
 * Builds BMP files byte by byte in a vector. MakeBmp writes both headers, the table and the given
 * rows without checking that they agree; the other builders prepare pixel data and pass it on.
 * Put16 and Put32 append little-endian, so the order of the calls is the file's layout.
 */
#include "testing/bmp_builder.h"

#include <algorithm>

namespace test_support {

namespace {

void Put16(BmpBytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

void Put32(BmpBytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

}  // namespace

BmpBytes MakeBmp(int width, int height, int bits, const std::vector<std::uint32_t>& table, const BmpBytes& rows,
                 std::uint32_t compression) {
    BmpBytes b{'B', 'M'};
    // 14 + 40 header bytes, then four per table entry: three entries put the pixels at 66.
    const auto offset = std::uint32_t(54 + 4 * table.size());
    Put32(b, offset + std::uint32_t(rows.size()));  // file size
    Put32(b, 0);                                    // reserved
    Put32(b, offset);                               // pixel data offset
    Put32(b, 40);                                   // info header size
    // The cast keeps the bits of a negative number, so -1 is written as FF FF FF FF.
    Put32(b, std::uint32_t(width));
    Put32(b, std::uint32_t(height));
    Put16(b, 1);  // planes
    Put16(b, std::uint32_t(bits));
    Put32(b, compression);
    for (int i = 0; i < 3; ++i) Put32(b, 0);                // image size, pixels per metre across and down
    Put32(b, bits <= 8 ? std::uint32_t(table.size()) : 0);  // colours used
    Put32(b, 0);                                            // colours important
    for (const std::uint32_t entry : table) Put32(b, entry);
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

BmpBytes MakeBmp24(int w, int h, const std::function<std::uint32_t(int, int)>& colour) {
    // Rounds a row up to a multiple of four: 5 pixels take 15 bytes, so the stride is 16.
    const std::size_t stride = (std::size_t(w) * 3 + 3) & ~std::size_t{3};
    BmpBytes rows;
    rows.reserve(stride * std::size_t(h));
    // The last picture row goes first, as a positive height means bottom-up rows.
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = colour(x, y);
            rows.push_back(std::uint8_t(c));
            rows.push_back(std::uint8_t(c >> 8));
            rows.push_back(std::uint8_t(c >> 16));
        }
        rows.resize(rows.size() + stride - std::size_t(w) * 3, 0);
    }
    return MakeBmp(w, h, 24, {}, rows);
}

BmpBytes SolidBmp24(int w, int h, std::uint32_t colour) {
    return MakeBmp24(w, h, [colour](int, int) { return colour; });
}

BmpBytes IdleDeltasRle8(int w, int h, int idle) {
    BmpBytes codes;
    for (int i = 0; i < idle; ++i) codes.insert(codes.end(), {0, 2, 0, 0});
    for (int y = 0; y < h; ++y) {  // file rows, the bottom one first
        // A run's count is one byte, so a width of 300 becomes runs of 255 and 45.
        for (int x = 0; x < w; x += 255)
            codes.insert(codes.end(),
                         {std::uint8_t(std::min(255, w - x)), y < h / 2 ? std::uint8_t(2) : std::uint8_t(1)});
        codes.insert(codes.end(), {0, std::uint8_t(y < h - 1 ? 0 : 1)});  // end of line, and of the picture
    }
    BmpBytes bmp = MakeBmp(w, h, 8, {0, kIdleTop, kIdleBottom}, codes, kBmpRle8);
    // Offset 34 is the image size field, 20 bytes into the info header, which MakeBmp left 0.
    for (int i = 0; i < 4; ++i) bmp[34 + std::size_t(i)] = std::uint8_t(codes.size() >> (8 * i));
    return bmp;
}

}  // namespace test_support
