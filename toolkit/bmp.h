// The BMP reader: decodes a file's bytes into 32-bit 0x00RRGGBB pixels, rows top-down.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace toolkit {

struct TImage {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels;  // Width * Height, top row first
    bool Monochrome = false;            // one bit per pixel: its transparent colour is white
};

// Decodes a whole BMP file into image, reusing image's storage. An empty span gives an
// empty 0 x 0 image. Throws Exception: "Stream read error" when the bytes end inside the
// headers, the colour table or the bit masks; "Bitmap image is not valid" for anything
// else it cannot decode. Pixels the file ends before are black.
void DecodeBmp(std::span<const std::uint8_t> bytes, TImage& image);

// DecodeBmp in two steps, so that a picture whose pixels are never looked at costs no
// decoding: Read makes every check that DecodeBmp makes and sizes the image, walking the
// codes of an RLE picture too (they can be found wrong only so) without storing pixels; the
// pixels, whose decoding then cannot fail, wait for DecodePixels or DecodeInto.
class TBmpReader {
public:
    TBmpReader();
    ~TBmpReader();
    TBmpReader(TBmpReader&&) noexcept;
    TBmpReader& operator=(TBmpReader&&) noexcept;

    // Throws as DecodeBmp. Sets image's size and kind; returns true when there are no
    // pixels to decode (an empty file). On a failure, what was read before is lost.
    bool Read(std::span<const std::uint8_t> bytes, TImage& image);
    // After Read returned false: decodes the same bytes into the image Read sized.
    void DecodePixels(std::span<const std::uint8_t> bytes, TImage& image) const;
    // After Read returned false: decodes columns [left, right) of rows [top, bottom), the top
    // row 0, straight into dst, where pixel (left, top) goes, its rows pitch pixels apart.
    // False, having done nothing, when column left does not start on a byte of a file
    // stored row by row.
    bool DecodeInto(std::span<const std::uint8_t> bytes, int left, int top, int right, int bottom,
                    std::uint32_t* dst, std::size_t pitch) const;

private:
    struct State;
    std::unique_ptr<State> state_;  // headers and colour tables of the last Read
};

// Sides and pixel counts above these are refused before anything is allocated.
constexpr int kMaxBmpSide = 16384;
constexpr std::int64_t kMaxBmpPixels = std::int64_t{64} * 1024 * 1024;

// The most bytes of a BMP file that TBmpReader and DecodeBmp look at, told from its first
// bytes (nullopt while they are too few to tell): the headers, and from the pixels' offset
// the rows a plain picture has or, for RLE, 4 bytes per pixel and per row, room for every
// code stream whose codes each move on (one that moves by nothing could be longer). A
// file's bytes past this make no difference; reading can stop there.
std::optional<std::size_t> BmpBytesUsed(std::span<const std::uint8_t> head);

}  // namespace toolkit
