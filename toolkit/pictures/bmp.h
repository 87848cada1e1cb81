// The BMP reader: decodes a file's bytes into 32-bit 0x00RRGGBB pixels, rows top-down.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "toolkit/files/read_buffer.h"
#include "toolkit/pictures/types.h"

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

// A BMP file as one value: its bytes as read, what checking them learned, and its pixels
// once they are decoded, so that a picture is kept or replaced whole. Its state is
//   Empty:   no picture (0 x 0);
//   Encoded: the bytes were checked as DecodeBmp checks them (an RLE picture's codes too, which
//            can be found wrong only by walking them) and the size and kind are known; the
//            pixels, whose decoding then cannot fail, are still in the bytes;
//   Decoded: Image() holds the pixels, from the bytes or from MakeSolid.
// A picture whose pixels are never looked at so costs no decoding, and one drawn into a
// target can be decoded straight there (DecodeInto) without ever being decoded whole. Every
// buffer is kept from one picture to the next, so that loading into a used picture of the
// same size or smaller allocates nothing.
class TBmpPicture {
public:
    enum class TState { Empty, Encoded, Decoded };

    TBmpPicture();
    ~TBmpPicture();
    TBmpPicture(TBmpPicture&&) noexcept;
    TBmpPicture& operator=(TBmpPicture&&) noexcept;
    friend void swap(TBmpPicture& a, TBmpPicture& b) noexcept;

    TState State() const { return state_; }
    // The bytes its buffers hold, used or not.
    std::size_t HeldBytes() const {
        return bytes_.capacity() + (image_.Pixels.capacity() + rleRow_.capacity()) * sizeof(std::uint32_t);
    }
    // Size and kind in every state; the pixels only when Decoded.
    const TImage& Image() const { return image_; }
    // When Decoded: the pixels, top row first, to change in place.
    std::uint32_t* Pixels() { return image_.Pixels.data(); }

    // Decoded: width x height pixels of colour, no file (Empty when a side is 0). When the
    // pixels cannot be allocated it throws std::bad_alloc and the picture stays as it was.
    void MakeSolid(int width, int height, std::uint32_t colour);
    // Empty: no file, no pixels; the buffers are kept.
    void MakeEmpty();

    // Empties the picture and hands over the buffer (its storage kept) whose front the next
    // file's bytes are to be read into; Load then takes them.
    TReadBuffer& StartLoad();
    // Checks the first length bytes of that buffer and takes them as the picture: Empty when
    // there are none, else Encoded. Throws as DecodeBmp, leaving the picture Empty. With
    // rowBytesSkipped, for a picture stored row by row only: the bytes are the file's with that
    // many bytes left out right after the pixels' offset (the file's headers and colour
    // table, then its rows from one on), and only the rows held may be decoded; rows left
    // out are never read, and decode black.
    void Load(std::size_t length, std::size_t rowBytesSkipped = 0);
    // Encoded: decodes the pixels into Image() and becomes Decoded. Otherwise does nothing.
    void Decode();
    // Encoded: decodes columns [left, right) of rows [top, bottom), the top row 0, straight
    // into dst, where pixel (left, top) goes, its rows pitch pixels apart; stays Encoded.
    // False, having done nothing, when not Encoded.
    bool DecodeInto(int left, int top, int right, int bottom, std::uint32_t* dst, std::size_t pitch);
    // The same for the part dst of target, the picture's top-left pixel placed at (x, y).
    bool DecodeInto(const TPixels& target, const TRect& dst, int x, int y);

private:
    struct TLayout;  // what Load learned of the file

    TState state_ = TState::Empty;
    TImage image_;
    TReadBuffer bytes_;  // the file, in its first length_ bytes
    std::size_t length_ = 0;
    std::unique_ptr<TLayout> layout_;    // made by the first Load, then kept; valid when Encoded
    std::vector<std::uint32_t> rleRow_;  // room to decode one row of an RLE picture
};

// Where the rows of a picture stored row by row (not run-length coded) lie in its file.
struct TBmpRows {
    std::size_t pixelOffset;  // where row 0 of the file starts (the bottom row unless topDown)
    std::size_t stride;       // bytes from one row to the next
    int width;
    int height;
    bool topDown;

    // The bytes [first, second) of the file that hold picture rows [top, bottom), top row 0.
    std::pair<std::size_t, std::size_t> FileBytes(int top, int bottom) const {
        const std::size_t from = pixelOffset + std::size_t(topDown ? top : height - bottom) * stride;
        return {from, from + std::size_t(bottom - top) * stride};
    }
};
// Told from a file's first bytes: nullopt unless they hold all its headers, colour table and
// masks, up to the pixels' offset, and they name such a picture that the headers allow (not
// RLE). Decoding its rows then reads nothing before the offset but what these bytes hold.
std::optional<TBmpRows> BmpPlainRows(std::span<const std::uint8_t> head);

// Sides and pixel counts above these are refused before anything is allocated.
constexpr int kMaxBmpSide = 16384;
constexpr std::int64_t kMaxBmpPixels = std::int64_t{64} * 1024 * 1024;

// The most bytes of a BMP file that TBmpPicture's Load and DecodeBmp look at, told from its first
// bytes (nullopt while they are too few to tell): the headers, and from the pixels' offset
// the rows a plain picture has or, for RLE, 4 bytes per pixel and per row, room for every
// code stream whose codes each move on, or the codes' length as the image size or the file
// size claims it when that is longer (deltas that move by nothing make a stream longer), up
// to what the rows of the largest picture allowed take. A file's bytes past this make no
// difference; reading can stop there.
std::optional<std::size_t> BmpBytesUsed(std::span<const std::uint8_t> head);

}  // namespace toolkit
