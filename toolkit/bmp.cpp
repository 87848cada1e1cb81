// Placeholder reader: 24-bit bottom-up BMP files with a 40-byte header only.
#include "toolkit/bmp.h"

#include "toolkit/exceptions.h"

namespace {
// Reads a little-endian number: 36 00 00 00 gives 54. The top byte is made unsigned before the
// shift, since 0x80 or more would not fit an int. The caller must ensure that at + 3 is inside b.
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
}  // namespace

void DecodeBmp(std::span<const std::uint8_t> bytes, TImage& image) {
    if (bytes.empty()) {
        image.Width = image.Height = 0;
        image.Pixels.clear();
        image.Monochrome = false;
        return;
    }
    if (bytes.size() < 54) throw Exception("Stream read error");
    if (bytes[0] != 'B' || bytes[1] != 'M') throw Exception("Bitmap image is not valid");
    // A height stored as negative, which marks a top-down file, stays negative here and is refused
    // below.
    const int width = int(U32(bytes, 18)), height = int(U32(bytes, 22));
    if (U32(bytes, 14) != 40 || (bytes[28] | bytes[29] << 8) != 24 || width <= 0 || height <= 0 ||
        width > kMaxBmpSide || height > kMaxBmpSide)
        throw Exception("Bitmap image is not valid");
    // Rows are padded to a multiple of 4 bytes: width 301 needs 903, so the stride is 904.
    const std::size_t offset = U32(bytes, 10), stride = (std::size_t(width) * 3 + 3) & ~std::size_t(3);
    image.Width = width;
    image.Height = height;
    image.Monochrome = false;
    image.Pixels.assign(std::size_t(width) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The file stores the bottom row first, so image row 0 is the file's last row.
            const std::size_t at = offset + std::size_t(height - 1 - y) * stride + std::size_t(x) * 3;
            if (at + 3 > bytes.size()) return;
            image.Pixels[std::size_t(y) * width + x] = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16;
        }
}
