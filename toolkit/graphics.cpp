#include "toolkit/graphics.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "toolkit/exceptions.h"
#include "toolkit/files.h"

using toolkit::Exception;
using toolkit::Intersect;
using toolkit::ReadFile;
using toolkit::kMaxBmpSide;

namespace {

// The part of a w x h picture placed at (x, y) that falls on the target, in target pixels.
// 64-bit sums: positions far off the target must not overflow.
TRect VisiblePart(const TPixels& target, std::int64_t x, std::int64_t y, int w, int h) {
    const std::int64_t left = std::max<std::int64_t>(x, 0);
    const std::int64_t top = std::max<std::int64_t>(y, 0);
    const std::int64_t right = std::min<std::int64_t>(x + w, target.Width);
    const std::int64_t bottom = std::min<std::int64_t>(y + h, target.Height);
    if (right <= left || bottom <= top) return {};
    return {int(left), int(top), int(right), int(bottom)};
}

void CopyRows(const TPixels& target, const TRect& dst, const TBitmap& bitmap, int x, int y) {
    const std::size_t count = std::size_t(dst.Width());
    for (int row = dst.Top; row < dst.Bottom; ++row) {
        const std::uint32_t* src = bitmap.Scanline(row - y) + (dst.Left - x);
        std::memcpy(target.Data + std::size_t(row) * target.Pitch + dst.Left, src, count * 4);
    }
}

void CopyRowsTransparent(const TPixels& target, const TRect& dst, const TBitmap& bitmap, int x,
                         int y, std::uint32_t key) {
    const int count = dst.Width();
    for (int row = dst.Top; row < dst.Bottom; ++row) {
        const std::uint32_t* src = bitmap.Scanline(row - y) + (dst.Left - x);
        std::uint32_t* out = target.Data + std::size_t(row) * target.Pitch + dst.Left;
        for (int i = 0; i < count; ++i) out[i] = src[i] == key ? out[i] : src[i];
    }
}

}  // namespace

void TCanvas::FillRect(const TRect& r) {
    const TPixels target = Target();
    const TRect area = Intersect(r, {0, 0, target.Width, target.Height});
    if (area.IsEmpty()) return;
    for (int row = area.Top; row < area.Bottom; ++row)
        std::fill_n(target.Data + std::size_t(row) * target.Pitch + area.Left, area.Width(), Brush.Color);
    Changed(area);
}

void TCanvas::Draw(int x, int y, const TBitmap& bitmap) {
    if (bitmap.Empty()) return;
    const TPixels target = Target();
    const TRect dst = VisiblePart(target, x, y, bitmap.Width(), bitmap.Height());
    if (dst.IsEmpty()) return;
    if (bitmap.Transparent)
        CopyRowsTransparent(target, dst, bitmap, x, y, bitmap.TransparentColor());
    else if (!bitmap.DecodeInto(target, dst, x, y))
        CopyRows(target, dst, bitmap, x, y);
    Changed(dst);
}

TBitmap::TBitmap() : canvas_(*this) {}

void TBitmap::SetSize(int width, int height) {
    if (width < 0 || height < 0 || width > kMaxBmpSide || height > kMaxBmpSide)
        throw Exception("Bitmap image is not valid");
    if (width == 0 || height == 0) width = height = 0;
    pending_ = false;
    image_.Width = width;
    image_.Height = height;
    image_.Monochrome = false;
    image_.Pixels.assign(std::size_t(width) * std::size_t(height), clWhite);
}

void TBitmap::LoadFromFile(const std::string& fileName) {
    std::size_t length = 0;
    if (ReadFile(fileName, spareBytes_, length, toolkit::BmpBytesUsed) != 0) throw Exception("Cannot open file " + fileName);
    const bool decoded = spareReader_.Read(std::span<const std::uint8_t>(spareBytes_.data(), length), spare_);
    std::swap(image_, spare_);
    std::swap(fileBytes_, spareBytes_);
    std::swap(reader_, spareReader_);
    fileLength_ = length;
    pending_ = !decoded;
}

bool TBitmap::DecodeInto(const TPixels& target, const TRect& dst, int x, int y) const {
    return pending_ &&
           reader_.DecodeInto(std::span<const std::uint8_t>(fileBytes_.data(), fileLength_), dst.Left - x, dst.Top - y,
                              dst.Right - x, dst.Bottom - y,
                              target.Data + std::size_t(dst.Top) * target.Pitch + dst.Left, std::size_t(target.Pitch));
}

void TBitmap::DecodeNow() const {
    reader_.DecodePixels(std::span<const std::uint8_t>(fileBytes_.data(), fileLength_), image_);
    pending_ = false;
}

TColor TBitmap::TransparentColor() const {
    if (image_.Monochrome || Empty()) return clWhite;  // known without decoding
    return Scanline(image_.Height - 1)[0];
}

TPixels TBitmap::Pixels() {
    DecodePending();
    return {image_.Pixels.data(), image_.Width, image_.Height, image_.Width};
}

TRect TBitmap::BitmapCanvas::ClipRect() { return {0, 0, owner_.Width(), owner_.Height()}; }
