// The BMP reader. Header forms are told apart by the info header's size: 12 (OS/2 1.x core),
// 16 and 64 (OS/2 2.x), 40 (Windows 3), 52 and 56 (40 plus bit-field masks), 108 (V4) and
// 124 (V5). Read: 1, 2, 4 and 8 bits per pixel with a colour table, RLE4, RLE8, 16 and 32 bits
// (default layouts and bit-field masks, alpha ignored) and 24 bits. Refused: embedded JPEG and
// PNG, RLE24, OS/2 Huffman, 64 bits and every other bit count or compression.
//
// Choices for damaged files:
// - Palette indexes past the colour table give black (the table is always 256 entries).
// - The colour table holds biClrUsed entries (2^bpp when 0; 2^bpp for the OS/2 core header) but
//   never reaches past bfOffBits, so short tables that the offset shows are read as they are.
// - A palette picture without any colour table entries is refused.
// - Pixel data cut short: the pixels of the rows and bytes present are read, the rest are black.
// - RLE that would put pixels past a row's end or move past the row's end is refused; a delta
//   or end of line that moves past the last row ends the picture; pixels it skips are black.
// - RLE pictures cannot be top-down; such files are refused.
#include "toolkit/pictures/bmp.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "toolkit/files/exceptions.h"
#include "toolkit/pictures/pixel_rows.h"

namespace toolkit {

namespace {

using Bytes = std::span<const std::uint8_t>;

// The bytes ending too soon; a type of its own, so that BmpBytesUsed can tell it from a
// file that is not valid.
struct CutShort : Exception {
    CutShort() : Exception("Stream read error") {}
};

[[noreturn]] void ReadError() { throw CutShort(); }
[[noreturn]] void NotValid() { throw Exception("Bitmap image is not valid"); }

void RequireValid(bool valid) {
    if (!valid) NotValid();
}

// Walks the bytes little-endian; running past their end is a read error.
class ByteReader {
public:
    explicit ByteReader(Bytes bytes) : bytes_(bytes) {}

    std::size_t Position() const { return pos_; }
    std::size_t Remaining() const { return bytes_.size() - pos_; }
    void Skip(std::size_t count) { Need(count), pos_ += count; }
    std::uint8_t U8() { return Need(1), bytes_[pos_++]; }
    std::uint16_t U16() {
        Need(2);
        const auto value = std::uint16_t(bytes_[pos_] | bytes_[pos_ + 1] << 8);
        pos_ += 2;
        return value;
    }
    std::uint32_t U32() {
        const std::uint32_t low = U16();
        return low | std::uint32_t{U16()} << 16;
    }
    // Two's complement by definition since C++20; also where the library lacks bit_cast.
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }

private:
    void Need(std::size_t count) const {
        if (count > Remaining()) ReadError();
    }

    Bytes bytes_;
    std::size_t pos_ = 0;
};

enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

// A file's headers as read: where its pixels start, from the file header, and the info
// header's fields.
struct Headers {
    std::uint32_t fileSize = 0;  // as the file header claims it: often wrong
    std::uint32_t pixelOffset = 0;
    std::uint32_t size = 0;  // of the info header
    std::int64_t width = 0;
    std::int64_t height = 0;  // negative: rows top-down
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t imageSize = 0;  // the pixel data's length as claimed; 0 is allowed unless RLE
    std::uint32_t colorsUsed = 0;
    std::array<std::uint32_t, 3> masks{};  // red, green, blue
    bool core = false;                     // OS/2 1.x: 16-bit sides, 3-byte palette entries
    bool os2 = false;                      // OS/2 1.x or 2.x: compression 3 and 4 mean Huffman and RLE24

    bool TopDown() const { return height < 0; }
    std::int64_t Rows() const { return height < 0 ? -height : height; }
    // Bytes from one row to the next: whole 4-byte words. Once CheckFormat passed.
    std::size_t Stride() const { return (std::size_t(width) * bitCount + 31) / 32 * 4; }
};

bool KnownHeaderSize(std::uint32_t size) {
    switch (size) {
        case 12:
        case 16:
        case 40:
        case 52:
        case 56:
        case 64:
        case 108:
        case 124: return true;
        default: return false;
    }
}

// Reads the info header into h; the reader ends up right behind it.
void ReadInfoHeader(ByteReader& in, Headers& h) {
    const std::size_t start = in.Position();
    h.size = in.U32();
    RequireValid(KnownHeaderSize(h.size));
    h.core = h.size == 12;
    h.os2 = h.core || h.size == 16 || h.size == 64;
    if (h.core) {
        h.width = in.U16();
        h.height = in.U16();
    } else {
        h.width = in.I32();
        h.height = in.I32();
    }
    h.planes = in.U16();
    h.bitCount = in.U16();
    if (h.size >= 40) {
        h.compression = in.U32();
        h.imageSize = in.U32();
        in.Skip(8);  // resolution: not needed
        h.colorsUsed = in.U32();
        in.Skip(4);  // important colours
    }
    if (h.size >= 52 && !h.os2)
        for (auto& mask : h.masks) mask = in.U32();
    in.Skip(start + h.size - in.Position());
}

void CheckFormat(const Headers& h) {
    RequireValid(h.planes == 1);
    RequireValid(h.width >= 1 && h.height != 0);
    const std::int64_t rows = h.Rows();
    RequireValid(h.width <= kMaxBmpSide && rows <= kMaxBmpSide && h.width * rows <= kMaxBmpPixels);
    switch (h.compression) {
        case kRgb:
            RequireValid(h.bitCount == 1 || h.bitCount == 2 || h.bitCount == 4 || h.bitCount == 8 || h.bitCount == 16 ||
                         h.bitCount == 24 || h.bitCount == 32);
            break;
        case kRle8:
        case kRle4: RequireValid(h.bitCount == (h.compression == kRle8 ? 8 : 4) && h.height > 0); break;
        case kBitFields:
        case kAlphaBitFields: RequireValid(!h.os2 && (h.bitCount == 16 || h.bitCount == 32)); break;
        default: NotValid();
    }
}

// Reads the file header and the info header, from the file's start, and checks the form they
// give; the reader ends up behind the info header, where bit-field masks may follow.
Headers ReadHeaders(ByteReader& in) {
    Headers h;
    const std::uint8_t b = in.U8(), m = in.U8();
    h.fileSize = in.U32();
    in.Skip(4);  // reserved words
    h.pixelOffset = in.U32();
    RequireValid(b == 'B' && m == 'M');
    ReadInfoHeader(in, h);
    CheckFormat(h);
    return h;
}

// One channel of a bit-field pixel: the top 8 (or fewer) bits of its mask are looked up in a
// table that widens them to 0..255 by bit replication, so a full channel gives 255.
struct Channel {
    int shift = 0;
    std::uint32_t mask = 0;                // after the shift: 2^bits - 1, at most 255
    std::array<std::uint32_t, 256> table;  // value placed at its output byte; filled up to mask
};

// A mask must be one run of bits (or none).
bool IsOneRun(std::uint32_t mask) {
    const std::uint32_t field = mask == 0 ? 0 : mask >> std::countr_zero(mask);
    return (field & (field + 1)) == 0;
}

void MakeChannel(std::uint32_t mask, int outShift, Channel& c) {
    c.shift = 0;
    c.mask = 0;
    c.table[0] = 0;
    if (mask == 0) return;
    const int low = std::countr_zero(mask);
    const std::uint32_t field = mask >> low;
    const int bits = std::popcount(field);
    const int kept = std::min(bits, 8);
    c.shift = low + bits - kept;
    c.mask = (1u << kept) - 1;
    for (std::uint32_t v = 0; v <= c.mask; ++v) {
        std::uint32_t wide = 0;
        for (int filled = 0; filled < 8; filled += kept) wide = wide << kept | v;
        const int extra = ((8 + kept - 1) / kept) * kept - 8;
        c.table[v] = (wide >> extra) << outShift;
    }
}

// The tables decoding uses; MakeTables makes those a picture's form needs.
struct Decoder {
    // Up to 2^bitCount entries; those past the colour table are black.
    std::array<std::uint32_t, 256> palette;
    // Each byte's two pixels as one 8-byte store: for four bits per pixel the byte's two
    // pixels, for RLE8 its colour twice (MakePairs).
    std::array<std::uint64_t, 256> pairs;
    std::array<Channel, 3> channels;  // for bit fields only
};

void MakePairs(int bitCount, Decoder& d) {
    for (int byte = 0; byte < 256; ++byte)
        d.pairs[byte] =
            bitCount == 4 ? Pair(d.palette[byte >> 4], d.palette[byte & 15]) : Pair(d.palette[byte], d.palette[byte]);
}

// Rows of pixels with a colour table: count pixels at dst from the indexes at src.
void Row8Pixels(const std::uint8_t* src, std::uint32_t* dst, int count, const std::uint32_t* palette) {
    RowKernels().FromIndexes(src, dst, count, palette);
}
void Row4Pairs(const std::uint8_t* src, std::uint32_t* dst, int count, const std::uint64_t* pairs,
               const std::uint32_t* palette) {
    const int eights = count / 8;
    for (int i = 0; i < eights; ++i, src += 4, dst += 8) {
        const std::uint32_t v = Load32(src);  // byte k, two pixels, in bits 8k to 8k + 7
        Store2(dst, pairs[v & 255]);
        Store2(dst + 2, pairs[v >> 8 & 255]);
        Store2(dst + 4, pairs[v >> 16 & 255]);
        Store2(dst + 6, pairs[v >> 24]);
    }
    const int rest = count % 8;
    for (int i = 0; i < rest / 2; ++i) Store2(dst + 2 * i, pairs[src[i]]);
    if (rest % 2) dst[rest - 1] = palette[src[rest / 2] >> 4];
}

using RowFunction = void (*)(const std::uint8_t* src, std::uint32_t* dst, int count, const Decoder& d);

void Row1(const std::uint8_t* src, std::uint32_t* dst, int count, const Decoder& d) {
    for (int x = 0; x < count; ++x) dst[x] = d.palette[(src[x >> 3] >> (7 - (x & 7))) & 1];
}
void Row2(const std::uint8_t* src, std::uint32_t* dst, int count, const Decoder& d) {
    for (int x = 0; x < count; ++x) dst[x] = d.palette[(src[x >> 2] >> (6 - 2 * (x & 3))) & 3];
}
void Row4(const std::uint8_t* src, std::uint32_t* dst, int count, const Decoder& d) {
    Row4Pairs(src, dst, count, d.pairs.data(), d.palette.data());
}
void Row8(const std::uint8_t* src, std::uint32_t* dst, int count, const Decoder& d) {
    Row8Pixels(src, dst, count, d.palette.data());
}
void Row24(const std::uint8_t* src, std::uint32_t* dst, int count, const Decoder&) {
    RowKernels().From24(src, dst, count);
}
void Row32(const std::uint8_t* src, std::uint32_t* dst, int count, const Decoder&) {
    RowKernels().From32(src, dst, count);
}
inline std::uint32_t FromFields(std::uint32_t p, const Decoder& d) {
    const auto& [r, g, b] = d.channels;
    return r.table[(p >> r.shift) & r.mask] | g.table[(p >> g.shift) & g.mask] | b.table[(p >> b.shift) & b.mask];
}
void Row16Fields(const std::uint8_t* src, std::uint32_t* dst, int count, const Decoder& d) {
    for (int x = 0; x < count; ++x, src += 2) dst[x] = FromFields(std::uint32_t(src[0] | src[1] << 8), d);
}
void Row32Fields(const std::uint8_t* src, std::uint32_t* dst, int count, const Decoder& d) {
    for (int x = 0; x < count; ++x, src += 4) dst[x] = FromFields(Load32(src), d);
}

// 32-bit pixels with the usual masks are copied as they stand, with no channel tables.
bool IsPlain32(const Headers& h) {
    return h.bitCount == 32 && h.masks == std::array<std::uint32_t, 3>{0xFF0000, 0xFF00, 0xFF};
}

RowFunction PickRow(const Headers& h) {
    switch (h.bitCount) {
        case 1: return Row1;
        case 2: return Row2;
        case 4: return Row4;
        case 8: return Row8;
        case 16: return Row16Fields;
        case 24: return Row24;
        default: return IsPlain32(h) ? Row32 : Row32Fields;
    }
}

// Bit-field masks follow a 40-byte header; the larger Windows headers hold them.
void ReadMasks(ByteReader& in, Headers& h) {
    if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
        if (h.size == 40) {
            for (auto& mask : h.masks) mask = in.U32();
            if (h.compression == kAlphaBitFields) in.Skip(4);
        }
    } else if (h.bitCount == 16) {
        h.masks = {0x7C00, 0x3E0, 0x1F};
    } else if (h.bitCount == 32) {
        h.masks = {0xFF0000, 0xFF00, 0xFF};
    } else {
        h.masks = {};  // a V4 or V5 header may hold masks that do not apply
    }
}

// What reading a file's headers leaves for decoding its pixels.
struct Layout {
    Headers header;
    std::size_t paletteOffset = 0;   // where the colour table starts in the file
    std::size_t paletteEntries = 0;  // how many of its entries are used
    // The bytes are the file's with this many bytes left out from the pixel offset on: only
    // the rows behind them are held (see TBmpPicture::Load).
    std::size_t rowBytesSkipped = 0;
};

// Checks the colour table that lies between the reader's position and the pixel data, and
// notes where it is and how many of its entries are used; the table itself is made when
// the pixels are decoded (MakeTables).
void CheckPalette(ByteReader& in, const Headers& h, Layout& layout) {
    const std::uint32_t entrySize = h.core ? 3 : 4;
    std::uint64_t declared = h.colorsUsed;
    if (h.bitCount <= 8 && (declared == 0 || h.core)) declared = std::uint64_t{1} << h.bitCount;
    const std::uint64_t room = (h.pixelOffset - in.Position()) / entrySize;
    const std::uint64_t entries = std::min(declared, room);
    RequireValid(h.bitCount > 8 || entries > 0);
    if (entries * entrySize > in.Remaining()) ReadError();
    layout.paletteOffset = in.Position();
    layout.paletteEntries = std::size_t(std::min<std::uint64_t>(entries, h.bitCount <= 8 ? 256 : 0));
}

// Every table decoding uses, made from what ReadBmp checked: the colour table and the pairs
// made from it, and the channels of bit fields. Made for each decoding, so that what was read
// of a file stays as it was read.
void MakeTables(Bytes bytes, const Layout& layout, Decoder& d) {
    const Headers& h = layout.header;
    if ((h.bitCount == 16 || h.bitCount == 32) && !IsPlain32(h))
        for (int c = 0; c < 3; ++c) MakeChannel(h.masks[c], 16 - 8 * c, d.channels[c]);
    if (h.bitCount > 8) return;
    // Only the entries a pixel's index can reach are made.
    const std::size_t reachable = std::size_t{1} << h.bitCount;
    const std::size_t entries = std::min(layout.paletteEntries, reachable);
    const std::size_t entrySize = h.core ? 3 : 4;
    const std::uint8_t* entry = bytes.data() + layout.paletteOffset;
    for (std::size_t i = 0; i < entries; ++i, entry += entrySize)
        d.palette[i] = std::uint32_t{entry[2]} << 16 | entry[1] << 8 | entry[0];  // blue first
    std::fill(d.palette.begin() + std::ptrdiff_t(entries), d.palette.begin() + std::ptrdiff_t(reachable), 0u);
    if (h.bitCount == 4 || h.compression == kRle8) MakePairs(h.bitCount, d);
}

// A picture's columns [left, right) of its rows [top, bottom), the top row 0.
struct Region {
    int left, top, right, bottom;
};

// Where the decoded region goes: dst is the place of its top-left pixel, its rows are pitch
// pixels apart.
struct Target {
    Region region;
    std::uint32_t* dst;
    std::size_t pitch;
};

// RLE4 and RLE8, bottom-up: with kDecode false the codes are only checked, with it true the
// pixels of the target's region are decoded too. Positions are kept as column and row
// numbers, and no pointer is formed from them when only checking. The codes place pixels in
// file order (rows from the bottom, each from the left) and only ever move forward, so every
// pixel they skip lies between where one code leaves off and where the next goes on, and is
// made black there. Only the region is decoded: codes are walked, not decoded, in rows outside
// it and where they lie beside it, and the walk ends once the region's top row is done (the
// codes were checked when the picture was read; when decoding in one walk, the region is the
// whole picture). A row of the region is decoded into a row buffer (RowBufferSize) with room
// past its end, so that a run is stored in whole chunks without a test of the room left and a
// loop that ends where the processor cannot foresee, and with one pixel of room before it,
// for an RLE4 code that starts left of the region at an odd distance: such a code is decoded
// from one pixel earlier, where its colours take turns as from its start. The row's part is
// then copied to the target.
template <bool kDecode>
class RleDecoder {
public:
    // d and row: null when only checking.
    RleDecoder(const Headers& h, const Decoder* d, std::uint32_t* row, const Target& target)
        : four_(h.compression == kRle4),
          palette_(d ? d->palette.data() : nullptr),
          pairs_(d ? d->pairs.data() : nullptr),
          row_(row),
          target_(target),
          width_(int(h.width)),
          height_(int(h.Rows())),
          firstRow_(kDecode ? height_ - target.region.bottom : 0),
          endRow_(kDecode ? height_ - target.region.top : height_) {}

    // Members the run loops use are copied to locals: stores to the pixels could change members.
    void Run(Bytes data) {
        const std::uint8_t* p = data.data();
        const std::uint8_t* const end = p + data.size();
        const std::uint8_t* const last = data.empty() ? p : end - 1;  // p < last: a code's two bytes remain
        const int width = width_;
        std::uint32_t* const row = row_;
        const std::uint64_t* const pairs = pairs_;
        const int left = target_.region.left, right = target_.region.right;
        const bool whole = left == 0 && right == width;  // rows are decoded whole
        int x = 0, y = 0;                                // y < endRow_ throughout
        bool decoding = InRegion(0);                     // whether row y is decoded
        // False when the position has left the picture or the region's rows.
        const auto skipTo = [&](int toX, int toY) {
            if (toY == y) {
                if (decoding) Black(x, toX);
                x = toX;
                return true;
            }
            if (decoding) {
                Black(x, width);
                Emit(y);
            }
            for (++y; y < toY && y < endRow_; ++y) EmitBlack(y);
            if (y >= endRow_) return false;
            decoding = InRegion(y);
            if (decoding) Black(0, toX);
            x = toX;
            return true;
        };
        while (p < last) {
            // Runs, the most of the codes, in loops of their own.
            if (decoding && whole) {
                std::uint32_t* at = row + 1 + x;
                int room = width - x;
                for (; p < last && p[0] > 0; p += 2) {
                    const int count = p[0];
                    room -= count;
                    RequireValid(room >= 0);
                    Repeat(at, count, pairs[p[1]]);
                    at += count;
                }
                x = width - room;
            } else {
                for (; p < last && p[0] > 0; p += 2) {
                    const int count = p[0];
                    RequireValid(count <= width - x);
                    if (decoding) RepeatClipped(row, left, right, x, x + count, pairs[p[1]]);
                    x += count;
                }
            }
            if (p >= last) break;
            const int value = p[1];
            p += 2;
            if (value == 0) {  // end of line
                if (!skipTo(0, y + 1)) return;
            } else if (value == 1) {  // end of picture
                break;
            } else if (value == 2) {  // delta
                if (end - p < 2) break;
                const int toX = x + p[0], toY = y + p[1];
                p += 2;
                if (!skipTo(std::min(toX, width), toY)) return;
                RequireValid(toX <= width);
            } else {  // literal pixels
                const std::size_t size = four_ ? (value + 1u) / 2 : std::size_t(value);
                const std::size_t present = std::min(size, std::size_t(end - p));
                RequireValid(value <= width - x);
                if (decoding) Literal(x, value, {p, present});
                x += value;
                if (present < size) break;
                p += std::min(size + (size & 1), std::size_t(end - p));  // the pad byte may be cut off
            }
        }
        skipTo(0, height_);
    }

    // A run is stored in chunks of this many pixels.
    static constexpr int kChunk = 16;
    // The row buffer that decoding columns [left, right) needs.
    static std::size_t RowBufferSize(const Region& r) { return std::size_t(r.right - r.left) + 1 + kChunk; }

private:
    // Whether file row y is decoded: it is one of the region's rows.
    bool InRegion(int y) const { return kDecode && y >= firstRow_ && y < endRow_; }
    // The place of column x in the row buffer; x is at least one left of the region.
    std::uint32_t* At(int x) const { return row_ + (x - target_.region.left + 1); }
    // The part of columns [from, to) in the region, as [from, to); empty when from >= to.
    void Clip(int& from, int& to) const {
        from = std::max(from, target_.region.left);
        to = std::min(to, target_.region.right);
    }

    // File row y, decoded: its part goes to the target.
    void Emit(int y) const {
        if constexpr (kDecode) {
            const Region& r = target_.region;
            std::memcpy(TargetRow(y), At(r.left), std::size_t(r.right - r.left) * sizeof *row_);
        }
    }
    // File row y, which the codes skip: black where it is in the region.
    void EmitBlack(int y) const {
        if constexpr (kDecode)
            if (InRegion(y)) std::fill_n(TargetRow(y), target_.region.right - target_.region.left, 0u);
    }
    std::uint32_t* TargetRow(int y) const {
        return target_.dst + std::size_t(height_ - 1 - y - target_.region.top) * target_.pitch;
    }
    // Columns [from, to) of the row, where it is in the region, are black.
    void Black(int from, int to) const {
        if constexpr (kDecode) {
            Clip(from, to);
            if (from < to) std::fill(At(from), At(to), 0u);
        }
    }
    // A run of one colour (RLE8) or of two taking turns (RLE4), count pixels at at. Writes up
    // to kChunk - 1 pixels past it, into the row or the room past its end.
    static void Repeat(std::uint32_t* at, int count, std::uint64_t pair) {
        for (int i = 0; i < kChunk; i += 2) Store2(at + i, pair);
        for (int done = kChunk; done < count; done += kChunk)  // runs longer than a chunk are few
            for (int i = 0; i < kChunk; i += 2) Store2(at + done + i, pair);
    }
    // A run over columns [from, to) of a row not decoded whole: the part in the region
    // [left, right), into row, whose first pixel is column left - 1.
    static void RepeatClipped(std::uint32_t* row, int left, int right, int from, int to, std::uint64_t pair) {
        int start = std::max(from, left);
        const int stop = std::min(to, right);
        if (start >= stop) return;
        start -= (start - from) & 1;  // where the run's first colour comes again
        Repeat(row + (start - left + 1), stop - start, pair);
    }
    // count pixels from column x, from the bytes src (cut short when the file ends inside
    // them): the part in the region.
    void Literal(int x, int count, Bytes src) const {
        if constexpr (kDecode) {
            int from = x, to = x + count;
            Clip(from, to);
            if (from >= to) return;
            if (four_) from -= (from - x) & 1;  // decoded from the start of a byte
            const int skipped = from - x;       // pixels of the code left of the region
            const int inFile = four_ ? int(src.size()) * 2 : int(src.size());
            const int present = std::clamp(inFile - skipped, 0, to - from);
            std::uint32_t* const at = At(from);
            if (four_)
                Row4Pairs(src.data() + skipped / 2, at, present, pairs_, palette_);
            else
                Row8Pixels(src.data() + skipped, at, present, palette_);
            std::fill(at + present, At(to), 0u);  // the file ends inside them
        }
    }

    bool four_;
    const std::uint32_t* palette_;
    const std::uint64_t* pairs_;
    std::uint32_t* row_;  // column region.left - 1 first
    Target target_;
    int width_;
    int height_;
    int firstRow_, endRow_;  // the file rows [firstRow_, endRow_) hold the region
};

// Whether decoding can start at column left: on a byte of the file.
bool StartsOnByte(const Headers& h, int left) { return std::size_t(left) * h.bitCount % 8 == 0; }

// A region of a picture stored row by row into its target. The rows the file holds whole
// come first, then at most one cut short; the pixels past the file's end are black.
void DecodeRows(Bytes bytes, const Layout& layout, const Decoder& d, const Target& target) {
    const Region& r = target.region;
    std::uint32_t* dst = target.dst;
    const std::size_t pitch = target.pitch;
    const Headers& h = layout.header;
    const RowFunction row = PickRow(h);
    const int width = int(h.width), height = int(h.Rows());
    const std::size_t stride = h.Stride();
    const std::size_t offset = h.pixelOffset;
    const std::size_t skipped = layout.rowBytesSkipped;  // file position = buffer position + skipped, past offset
    const std::size_t fileLength = bytes.size() + skipped;
    const std::size_t available = offset < fileLength ? fileLength - offset : 0;
    const std::size_t wholeRows = std::min<std::size_t>(available / stride, std::size_t(height));
    const std::size_t skip = std::size_t(r.left) * h.bitCount / 8;  // the bytes left of the region
    const int count = r.right - r.left;
    for (int y = r.top; y < r.bottom; ++y, dst += pitch) {
        const int fileRow = h.TopDown() ? y : height - 1 - y;
        int present = count;
        if (std::size_t(fileRow) >= wholeRows) {
            const std::size_t bytesPresent = std::size_t(fileRow) == wholeRows ? available % stride : 0;
            const auto inRow = std::int64_t(std::min<std::size_t>(width, bytesPresent * 8 / h.bitCount));
            present = int(std::clamp<std::int64_t>(inRow - r.left, 0, count));
        }
        const std::size_t at = std::size_t(fileRow) * stride;
        if (at < skipped) present = 0;  // not held: never asked for, black rather than out of bounds
        if (present > 0) row(bytes.data() + offset + (at - skipped) + skip, dst, present, d);
        if (present < count) std::fill(dst + present, dst + count, 0u);
    }
}

bool IsRle(const Headers& h) { return h.compression == kRle4 || h.compression == kRle8; }

// Reads and checks the headers, colour table and masks, and sizes image (not its pixels).
// Returns whether that is all: true for an empty file.
bool ReadBmp(Bytes bytes, Layout& layout, TImage& image) {
    if (bytes.empty()) {
        image.Width = image.Height = 0;
        image.Pixels.clear();
        image.Monochrome = false;
        return true;
    }
    ByteReader in(bytes);
    Headers h = ReadHeaders(in);
    ReadMasks(in, h);
    RequireValid(h.pixelOffset >= in.Position());

    if (h.bitCount == 16 || h.bitCount == 32)
        for (const std::uint32_t mask : h.masks) RequireValid(IsOneRun(mask));
    CheckPalette(in, h, layout);
    layout.header = h;

    image.Width = int(h.width);
    image.Height = int(h.Rows());
    image.Monochrome = h.bitCount == 1;
    return false;
}

Bytes RleCodes(Bytes bytes, const Layout& layout) {
    return bytes.subspan(std::min<std::size_t>(layout.header.pixelOffset, bytes.size()));
}

// RLE codes can be found wrong only by walking them.
void CheckRle(Bytes bytes, const Layout& layout) {
    RleDecoder<false>(layout.header, nullptr, nullptr, {}).Run(RleCodes(bytes, layout));
}

// Decodes the region of the picture that ReadBmp read into its target; rleRow is room for
// one row of an RLE picture, kept from one picture to the next.
void DecodeRegion(Bytes bytes, const Layout& layout, std::vector<std::uint32_t>& rleRow, const Target& target) {
    Decoder d;
    MakeTables(bytes, layout, d);
    if (!IsRle(layout.header)) return DecodeRows(bytes, layout, d, target);
    const std::size_t rowSize = RleDecoder<true>::RowBufferSize(target.region);
    if (rleRow.size() < rowSize) rleRow.resize(rowSize);
    RleDecoder<true>(layout.header, &d, rleRow.data(), target).Run(RleCodes(bytes, layout));
}

void DecodeImage(Bytes bytes, const Layout& layout, std::vector<std::uint32_t>& rleRow, TImage& image) {
    image.Pixels.resize(std::size_t(image.Width) * std::size_t(image.Height));
    DecodeRegion(bytes, layout, rleRow,
                 {{0, 0, image.Width, image.Height}, image.Pixels.data(), std::size_t(image.Width)});
}

}  // namespace

struct TBmpPicture::TLayout : Layout {};

TBmpPicture::TBmpPicture() = default;
TBmpPicture::~TBmpPicture() = default;
TBmpPicture::TBmpPicture(TBmpPicture&&) noexcept = default;
TBmpPicture& TBmpPicture::operator=(TBmpPicture&&) noexcept = default;

void swap(TBmpPicture& a, TBmpPicture& b) noexcept {
    using std::swap;
    swap(a.state_, b.state_);
    swap(a.image_, b.image_);
    swap(a.bytes_, b.bytes_);
    swap(a.length_, b.length_);
    swap(a.layout_, b.layout_);
    swap(a.rleRow_, b.rleRow_);
}

void TBmpPicture::MakeSolid(int width, int height, std::uint32_t colour) {
    if (width == 0 || height == 0) width = height = 0;
    const std::size_t count = std::size_t(width) * std::size_t(height);
    // The pixels are made before anything else changes: when memory runs out, the picture
    // stays what it was rather than claiming a size whose pixels it lacks.
    if (count > image_.Pixels.capacity()) {
        std::vector<std::uint32_t> pixels(count, colour);
        image_.Pixels.swap(pixels);
    } else {
        image_.Pixels.assign(count, colour);
    }
    state_ = width == 0 ? TState::Empty : TState::Decoded;
    length_ = 0;
    image_.Width = width;
    image_.Height = height;
    image_.Monochrome = false;
}

void TBmpPicture::MakeEmpty() { MakeSolid(0, 0, 0); }

TReadBuffer& TBmpPicture::StartLoad() {
    MakeEmpty();
    return bytes_;
}

void TBmpPicture::Load(std::size_t length, std::size_t rowBytesSkipped) {
    state_ = TState::Empty;
    length_ = length;
    const Bytes bytes(bytes_.data(), length);
    try {
        if (!layout_) layout_ = std::make_unique<TLayout>();
        layout_->rowBytesSkipped = 0;
        if (ReadBmp(bytes, *layout_, image_)) return;  // no bytes: Empty
        if (!IsRle(layout_->header)) layout_->rowBytesSkipped = rowBytesSkipped;
        if (IsRle(layout_->header)) CheckRle(bytes, *layout_);
    } catch (...) {
        MakeEmpty();
        throw;
    }
    state_ = TState::Encoded;
}

void TBmpPicture::Decode() {
    if (state_ != TState::Encoded) return;
    DecodeImage({bytes_.data(), length_}, *layout_, rleRow_, image_);
    state_ = TState::Decoded;
}

bool TBmpPicture::DecodeInto(int left, int top, int right, int bottom, std::uint32_t* dst, std::size_t pitch) {
    if (state_ != TState::Encoded) return false;
    const Bytes bytes(bytes_.data(), length_);
    const Headers& h = layout_->header;
    if (IsRle(h) || StartsOnByte(h, left)) {
        DecodeRegion(bytes, *layout_, rleRow_, {{left, top, right, bottom}, dst, pitch});
        return true;
    }
    // A column inside a byte: strips of rows are decoded from the byte's first pixel into room
    // of their own, then copied, so that no more than a strip is ever decoded beside the target.
    constexpr int kStripRows = 64;
    const int from = left - left % (8 / int(h.bitCount));
    const auto width = std::size_t(right - from);
    rleRow_.resize(width * std::size_t(std::min(kStripRows, bottom - top)));
    for (int y = top; y < bottom; y += kStripRows) {
        const int rows = std::min(kStripRows, bottom - y);
        DecodeRegion(bytes, *layout_, rleRow_, {{from, y, right, y + rows}, rleRow_.data(), width});
        for (int row = 0; row < rows; ++row)
            std::memcpy(dst + std::size_t(y - top + row) * pitch,
                        rleRow_.data() + std::size_t(row) * width + (left - from),
                        std::size_t(right - left) * sizeof(std::uint32_t));
    }
    return true;
}

// One walk of RLE codes, which checks them as it decodes.
bool TBmpPicture::DecodeInto(const TPixels& target, const TRect& dst, int x, int y) {
    return DecodeInto(dst.Left - x, dst.Top - y, dst.Right - x, dst.Bottom - y,
                      target.Data + std::size_t(dst.Top) * std::size_t(target.Pitch) + std::size_t(dst.Left),
                      std::size_t(target.Pitch));
}

void DecodeBmp(std::span<const std::uint8_t> bytes, TImage& image) {
    Layout layout;
    std::vector<std::uint32_t> rleRow;
    if (!ReadBmp(bytes, layout, image)) DecodeImage(bytes, layout, rleRow, image);
}

std::optional<TBmpRows> BmpPlainRows(std::span<const std::uint8_t> head) {
    try {
        ByteReader in(head);
        Headers h = ReadHeaders(in);
        ReadMasks(in, h);
        if (IsRle(h) || h.pixelOffset < in.Position() || h.pixelOffset > head.size()) return std::nullopt;
        return TBmpRows{h.pixelOffset, h.Stride(), int(h.width), int(h.Rows()), h.TopDown()};
    } catch (const Exception&) {
        return std::nullopt;
    }
}

// Everything ReadBmp reads before the colour table lies in the file header and the largest
// info header (or a 40-byte one and its masks); the colour table ends before the pixels'
// offset. A file the headers refuse is refused from these alone. RLE codes other than the
// end of the picture and a delta of nothing (00 02 00 00) move on by at least a pixel or a
// row, at most 4 bytes for each, and the walk ends at the last row: so 4 bytes per pixel and
// per row hold every walk without such deltas, with room for the final end of picture. As
// those deltas can make a valid walk as long as they like, the length the headers give the
// codes is taken too where it is longer: the image size or the file's size past the
// pixels' offset, the longer (either is often wrong, so they are trusted only to reach
// further, and only as far as the rows of the largest picture allowed reach, kMostRowBytes).
//
// Up to the info header's size, the first bytes are too few to tell; from it on, the headers
// tell, or are cut short, or are refused.
std::optional<std::size_t> BmpBytesUsed(std::span<const std::uint8_t> head) {
    constexpr std::size_t kFileHeader = 14, kHeaders = kFileHeader + 124;
    constexpr std::uint64_t kMostRowBytes = 4 * std::uint64_t(kMaxBmpPixels);  // 32 bits each
    if (head.size() < kFileHeader + 4) return std::nullopt;
    Headers h;
    try {
        ByteReader in(head);
        h = ReadHeaders(in);
    } catch (const CutShort&) {
        return std::nullopt;
    } catch (const Exception&) {
        return kHeaders;
    }
    const std::uint64_t width = std::uint64_t(h.width), rows = std::uint64_t(h.Rows());
    std::uint64_t pixels = std::uint64_t(h.Stride()) * rows;
    if (IsRle(h)) {
        const auto plausible = [](std::uint64_t claimed) { return claimed <= kMostRowBytes ? claimed : 0; };
        const std::uint64_t pastOffset = h.fileSize > h.pixelOffset ? h.fileSize - h.pixelOffset : 0;
        pixels = std::max({4 * (width + 1) * rows + 4, plausible(h.imageSize), plausible(pastOffset)});
    }
    const std::uint64_t used = std::max<std::uint64_t>(kHeaders, h.pixelOffset + pixels);
    return std::size_t(std::min<std::uint64_t>(used, SIZE_MAX));
}

}  // namespace toolkit
