/*
 * Clips rectangles and pictures to a target's pixels, then fills or copies them row by row. Both
 * Draw overloads meet in DrawOn, which picks one of three ways: copying all but a key colour,
 * decoding straight into the target, or copying decoded rows. A bitmap serves as source through
 * Pixels and as target through its canvas, and either use decodes a picture still held as file
 * bytes. Changed is called only after pixels were written, with the clipped area.
 */
#include "toolkit/pictures/graphics.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "toolkit/files/exceptions.h"
#include "toolkit/files/files.h"
#include "toolkit/pictures/pixel_rows.h"

using toolkit::Exception;
using toolkit::Intersect;
using toolkit::kMaxBmpSide;
using toolkit::ReadFile;

namespace {

// The part of a w x h picture placed at (x, y) that falls on the target, in target pixels.
// 64-bit sums: positions far off the target must not overflow.
TRect VisiblePart(const toolkit::TPixels& target, std::int64_t x, std::int64_t y, int w, int h) {
    // With x = -3, w = 10 and a target 5 wide, left is 0 and right is min(7, 5) = 5.
    const std::int64_t left = std::max<std::int64_t>(x, 0);
    const std::int64_t top = std::max<std::int64_t>(y, 0);
    const std::int64_t right = std::min<std::int64_t>(x + w, target.Width);
    const std::int64_t bottom = std::min<std::int64_t>(y + h, target.Height);
    if (right <= left || bottom <= top) return {};
    // The narrowing loses nothing: each value now lies between 0 and the target's size.
    return {int(left), int(top), int(right), int(bottom)};
}

// Needs dst inside both target and placed picture, as DrawOn ensures; nothing is checked here.
void CopyRows(const toolkit::TPixels& target, const TRect& dst, const toolkit::TPixels& source, int x, int y) {
    const std::size_t count = std::size_t(dst.Width());
    for (int row = dst.Top; row < dst.Bottom; ++row) {
        // Turns target coordinates into picture ones: with x = -3 and dst.Left = 0, copying starts
        // at picture column 3.
        const std::uint32_t* src = source.Data + std::size_t(row - y) * source.Pitch + (dst.Left - x);
        std::memcpy(target.Data + std::size_t(row) * target.Pitch + dst.Left, src, count * 4);
    }
}

void CopyRowsTransparent(const toolkit::TPixels& target, const TRect& dst, const toolkit::TPixels& source, int x, int y,
                         std::uint32_t key) {
    const int count = dst.Width();
    const auto copy = toolkit::RowKernels().CopyExceptKey;
    for (int row = dst.Top; row < dst.Bottom; ++row) {
        const std::uint32_t* src = source.Data + std::size_t(row - y) * source.Pitch + (dst.Left - x);
        copy(src, target.Data + std::size_t(row) * target.Pitch + dst.Left, count, key);
    }
}

}  // namespace

void TCanvas::FillRect(const TRect& r) {
    const toolkit::TPixels target = Target();
    const TRect area = Intersect(r, {0, 0, target.Width, target.Height});
    if (area.IsEmpty()) return;
    for (int row = area.Top; row < area.Bottom; ++row)
        std::fill_n(target.Data + std::size_t(row) * target.Pitch + area.Left, area.Width(), Brush.Color);
    Changed(area);
}

void TCanvas::Draw(int x, int y, TBitmap& bitmap) {
    if (bitmap.Empty()) return;
    const toolkit::TPixels target = Target();
    DrawOn(target, x, y, bitmap, {0, 0, target.Width, target.Height});
}

void TCanvas::Draw(int x, int y, TBitmap& bitmap, const TRect& area) {
    if (bitmap.Empty()) return;
    DrawOn(Target(), x, y, bitmap, area);
}

// An opaque draw leaves an undecoded source undecoded, so drawing it again decodes again.
// DecodeInto returns false once the source is decoded, and its rows are then copied. In the
// transparent case Pixels and TransparentColor may run in either order, since whichever comes
// second finds the picture decoded.
void TCanvas::DrawOn(const toolkit::TPixels& target, int x, int y, TBitmap& bitmap, const TRect& area) {
    const TRect dst = Intersect(VisiblePart(target, x, y, bitmap.Width(), bitmap.Height()), area);
    if (dst.IsEmpty()) return;
    // Opaque, a picture not yet decoded is decoded straight into the target.
    if (bitmap.Transparent)
        CopyRowsTransparent(target, dst, bitmap.Pixels(), x, y, bitmap.TransparentColor());
    else if (!bitmap.picture_.DecodeInto(target, dst, x, y))
        CopyRows(target, dst, bitmap.Pixels(), x, y);
    Changed(dst);
}

TBitmap::TBitmap() : canvas_(*this) {}

void TBitmap::SetSize(int width, int height) {
    if (width < 0 || height < 0 || width > kMaxBmpSide || height > kMaxBmpSide)
        throw Exception("Bitmap image is not valid");
    picture_.MakeSolid(width, height, clWhite);
}

void TBitmap::LoadFromFile(const std::string& fileName) {
    std::size_t length = 0;
    // BmpBytesUsed lets reading stop early, so length can be less than the file's size.
    if (ReadFile(fileName, next_.StartLoad(), length, toolkit::BmpBytesUsed) != 0)
        throw Exception(toolkit::CannotOpenFile(fileName));
    next_.Load(length);
    // next_ now holds the former picture, whose buffers the following load reuses.
    swap(picture_, next_);
}

TColor TBitmap::TransparentColor() {
    if (picture_.Image().Monochrome || Empty()) return clWhite;  // known without decoding
    // Rows run top-down, so the last one is the bottom; the Empty test above keeps this index from
    // being -1.
    return Scanline(Height() - 1)[0];
}

toolkit::TPixels TBitmap::Pixels() {
    picture_.Decode();
    // The pitch equals the width, as rows have no padding. The view points into picture_'s own
    // buffer, so don't keep it across SetSize or LoadFromFile.
    return {picture_.Pixels(), Width(), Height(), Width()};
}

TRect TBitmap::BitmapCanvas::ClipRect() { return {0, 0, owner_.Width(), owner_.Height()}; }
