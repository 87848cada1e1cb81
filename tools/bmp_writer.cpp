/*
 * Turns a picture in memory into the bytes of a BMP file. EncodeBmp checks the picture's size,
 * derives bit depth, row order and compression from the form, and makes the pixel data first,
 * because the headers need the sizes of palette and data. The 24-bit forms go straight through
 * RgbRows; the others pass through ToIndexed, whose palette and indexes feed PackedRows or
 * RleRows. Nothing is kept between calls.
 */
#include "bmp_writer.h"

#include <map>
#include <stdexcept>
#include <string>

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2;
constexpr std::uint32_t kPixelsPerMetre = 2835;  // 72 dots per inch

// BMP fields are little-endian: 0x1234 goes out as 34 12. Bits above the low 16 are dropped.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v & 0xFF));
    out.push_back(std::uint8_t((v >> 8) & 0xFF));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

int BitsPerPixel(BmpForm form) {
    switch (form) {
        case BmpForm::Rgb24:
        case BmpForm::Rgb24TopDown: return 24;
        case BmpForm::Pal8:
        case BmpForm::Pal8TopDown:
        case BmpForm::Rle8: return 8;
        case BmpForm::Pal4:
        case BmpForm::Rle4: return 4;
    }
    return 24;
}

bool TopDown(BmpForm form) { return form == BmpForm::Rgb24TopDown || form == BmpForm::Pal8TopDown; }

std::uint32_t Compression(BmpForm form) {
    if (form == BmpForm::Rle8) return kBiRle8;
    if (form == BmpForm::Rle4) return kBiRle4;
    return kBiRgb;
}

struct Indexed {
    std::vector<std::uint32_t> palette;
    std::vector<std::uint8_t> indexes;  // one per pixel, top row first
};

// The map leads from colour to index and the palette from index to colour; both grow together, so
// a colour's index is its position in the palette.
Indexed ToIndexed(const RgbImage& image, int bits) {
    Indexed result;
    std::map<std::uint32_t, std::uint8_t> known;
    const std::size_t limit = std::size_t{1} << bits;
    result.indexes.reserve(image.pixels.size());
    for (const std::uint32_t colour : image.pixels) {
        auto found = known.find(colour);
        if (found == known.end()) {
            // Tested for a new colour only, before it is added: at 4 bits the 16th colour still
            // fits and the 17th throws, so an index never outgrows its bits.
            if (result.palette.size() == limit)
                throw std::runtime_error("a picture has more than " + std::to_string(limit) + " colours");
            found = known.emplace(colour, std::uint8_t(result.palette.size())).first;
            result.palette.push_back(colour);
        }
        result.indexes.push_back(found->second);
    }
    return result;
}

// Rows in file order: bottom-up unless the form is top-down.
int FileRowToImageRow(int fileRow, int height, bool topDown) { return topDown ? fileRow : height - 1 - fileRow; }

std::vector<std::uint8_t> RgbRows(const RgbImage& image, bool topDown) {
    // Rows are padded to a multiple of 4 bytes: a width of 5 takes 15 bytes, and (15 + 3) & ~3
    // gives 16.
    const std::size_t stride = (std::size_t(image.width) * 3 + 3) & ~std::size_t{3};
    std::vector<std::uint8_t> out;
    out.reserve(stride * image.height);
    for (int fileRow = 0; fileRow < image.height; ++fileRow) {
        const int y = FileRowToImageRow(fileRow, image.height, topDown);
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t c = image.at(x, y);
            // BMP stores blue first, then green and red.
            out.push_back(std::uint8_t(c & 0xFF));
            out.push_back(std::uint8_t((c >> 8) & 0xFF));
            out.push_back(std::uint8_t((c >> 16) & 0xFF));
        }
        out.resize(out.size() + (stride - std::size_t(image.width) * 3), 0);
    }
    return out;
}

std::vector<std::uint8_t> PackedRows(const Indexed& indexed, int width, int height, int bits, bool topDown) {
    // Rounds up to whole bytes, then to 4: 5 pixels at 4 bits are 20 bits, so 3 bytes and a stride
    // of 4.
    const std::size_t rowBytes = (std::size_t(width) * bits + 7) / 8;
    const std::size_t stride = (rowBytes + 3) & ~std::size_t{3};
    // The zero fill supplies the row padding and lets the 4-bit branch OR each half byte into
    // place.
    std::vector<std::uint8_t> out(stride * height, 0);
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        const int y = FileRowToImageRow(fileRow, height, topDown);
        std::uint8_t* row = out.data() + stride * fileRow;
        for (int x = 0; x < width; ++x) {
            // At 4 bits the left pixel of a pair takes the high half: indexes 10 and 3 make 0xA3.
            const std::uint8_t index = indexed.indexes[std::size_t(y) * width + x];
            if (bits == 8)
                row[x] = index;
            else
                row[x / 2] = std::uint8_t(row[x / 2] | (x % 2 == 0 ? index << 4 : index));
        }
    }
    return out;
}

// Length of the run of equal pixels starting at i, at most 255.
int RunLength(const std::uint8_t* row, int width, int i) {
    // i must lie inside the row. The cap is the largest count that one byte holds; a longer run is
    // continued by the caller's next step.
    int n = 1;
    while (i + n < width && n < 255 && row[i + n] == row[i]) ++n;
    return n;
}

// Run-length coding, one row at a time: runs of two or more become encoded runs, other
// stretches of three or more pixels absolute runs, padded to a 16-bit boundary.
std::vector<std::uint8_t> RleRows(const Indexed& indexed, int width, int height, int bits) {
    // At 8 bits the row 7 7 7 1 2 3 4 4 becomes 03 07, then 00 03 01 02 03 and a 00 pad, then 02
    // 04 and the code that ends the row.
    std::vector<std::uint8_t> out;
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        // Neither compressed form is top-down, so file row 0 is the picture's last row.
        const std::uint8_t* row = indexed.indexes.data() + std::size_t(height - 1 - fileRow) * width;
        int i = 0;
        while (i < width) {
            const int run = RunLength(row, width, i);
            if (run >= 2) {
                out.push_back(std::uint8_t(run));
                // The two halves of the byte alternate along a 4-bit run, so both must hold the
                // same index.
                out.push_back(bits == 8 ? row[i] : std::uint8_t(row[i] << 4 | row[i]));
                i += run;
                continue;
            }
            int n = 1;  // a literal stretch ends where a run of two or more starts
            while (i + n < width && n < 255 && RunLength(row, width, i + n) < 2) ++n;
            // After a 0, the counts 0, 1 and 2 are escape codes (end of line, end of bitmap,
            // move), so one or two literal pixels are written as runs of one instead.
            if (n < 3) {
                for (int k = 0; k < n; ++k) {
                    out.push_back(1);
                    out.push_back(bits == 8 ? row[i + k] : std::uint8_t(row[i + k] << 4));
                }
            } else {
                out.push_back(0);
                out.push_back(std::uint8_t(n));
                std::size_t bytes = 0;
                for (int k = 0; k < n; ++k) {
                    if (bits == 8) {
                        out.push_back(row[i + k]);
                        ++bytes;
                    } else if (k % 2 == 0) {
                        // An even pixel opens a byte with its high half and the next one fills the
                        // low half; an odd n leaves the last low half 0.
                        out.push_back(std::uint8_t(row[i + k] << 4));
                        ++bytes;
                    } else {
                        out.back() = std::uint8_t(out.back() | row[i + k]);
                    }
                }
                // Only the pixel bytes count here: 5 pixels at 4 bits take 3 bytes and get one pad
                // byte.
                if (bytes % 2) out.push_back(0);
            }
            i += n;
        }
        out.push_back(0);
        out.push_back(std::uint8_t(fileRow + 1 < height ? 0 : 1));  // end of line, or end of bitmap
    }
    return out;
}

}  // namespace

std::string_view FormName(BmpForm form) {
    switch (form) {
        case BmpForm::Rgb24: return "24-bit";
        case BmpForm::Rgb24TopDown: return "24-bit top-down";
        case BmpForm::Pal8: return "8-bit palette";
        case BmpForm::Pal8TopDown: return "8-bit palette top-down";
        case BmpForm::Pal4: return "4-bit palette";
        case BmpForm::Rle8: return "RLE8";
        case BmpForm::Rle4: return "RLE4";
    }
    return "?";
}

std::vector<std::uint8_t> EncodeBmp(const RgbImage& image, BmpForm form) {
    // The row functions index the pixels without checks, so the count has to match here. Having at
    // least one pixel also means that an indexed picture has a palette entry.
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() != std::size_t(image.width) * image.height)
        throw std::runtime_error("a picture has no pixels or the wrong number of them");
    const int bits = BitsPerPixel(form);
    const bool topDown = TopDown(form);
    Indexed indexed;
    std::vector<std::uint8_t> data;
    if (bits == 24) {
        data = RgbRows(image, topDown);
    } else {
        indexed = ToIndexed(image, bits);
        data = Compression(form) == kBiRgb ? PackedRows(indexed, image.width, image.height, bits, topDown)
                                           : RleRows(indexed, image.width, image.height, bits);
    }
    const auto paletteBytes = std::uint32_t(indexed.palette.size() * 4);
    // Three palette colours give 14 + 40 + 12 = 66; the 24-bit forms have an empty palette and
    // their pixels start at 54.
    const std::uint32_t offBits = kFileHeaderSize + kInfoHeaderSize + paletteBytes;

    std::vector<std::uint8_t> out;
    out.reserve(offBits + data.size());
    out.push_back('B');
    out.push_back('M');
    Put32(out, offBits + std::uint32_t(data.size()));  // bfSize
    Put32(out, 0);                                     // reserved
    Put32(out, offBits);
    Put32(out, kInfoHeaderSize);
    Put32(out, std::uint32_t(image.width));
    // A negative height, stored in two's complement, tells readers that the top row comes first.
    Put32(out, topDown ? std::uint32_t(-image.height) : std::uint32_t(image.height));
    Put16(out, 1);  // planes
    Put16(out, std::uint32_t(bits));
    Put32(out, Compression(form));
    Put32(out, std::uint32_t(data.size()));  // biSizeImage
    Put32(out, kPixelsPerMetre);
    Put32(out, kPixelsPerMetre);
    // The palette may be shorter than the bit depth allows, so readers need its length to find its
    // end; 24-bit forms write 0.
    Put32(out, std::uint32_t(indexed.palette.size()));  // biClrUsed
    Put32(out, 0);                                      // biClrImportant: all
    for (const std::uint32_t c : indexed.palette) {
        out.push_back(std::uint8_t(c & 0xFF));
        out.push_back(std::uint8_t((c >> 8) & 0xFF));
        out.push_back(std::uint8_t((c >> 16) & 0xFF));
        out.push_back(0);
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}
