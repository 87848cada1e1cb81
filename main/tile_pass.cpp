#include "main/tile_pass.h"

#include <algorithm>
#include <array>
#include <exception>
#include <span>
#include <utility>

#include "toolkit/bmp.h"
#include "toolkit/exceptions.h"
#include "toolkit/files.h"

namespace {

// Up to this many rectangles describe what is left of a picture once later ones are taken
// away; a picture whose rest would need more is drawn with more than it needs, which is
// harmless since the later pictures are drawn over it.
constexpr std::size_t kMaxParts = 16;
// Cells held back from drawing until the next batch is read, so that they can still be
// covered: a map row and one more reach every cell that can cover a cell from below.
constexpr std::size_t kLookahead = 12;

struct Parts {
    std::array<TRect, kMaxParts> rects;
    std::size_t count = 0;
};

bool Overlap(const TRect& a, const TRect& b) {
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// Replaces parts with what of them lies outside cover; false, changing nothing, when that
// would take more than kMaxParts rectangles.
bool Subtract(Parts& parts, const TRect& cover) {
    Parts rest;
    for (std::size_t i = 0; i < parts.count; ++i) {
        const TRect& r = parts.rects[i];
        TRect pieces[4];
        std::size_t n = 0;
        if (!Overlap(r, cover)) {
            pieces[n++] = r;
        } else {
            const int top = std::max(r.Top, cover.Top), bottom = std::min(r.Bottom, cover.Bottom);
            if (r.Top < cover.Top) pieces[n++] = {r.Left, r.Top, r.Right, cover.Top};
            if (cover.Bottom < r.Bottom) pieces[n++] = {r.Left, cover.Bottom, r.Right, r.Bottom};
            if (r.Left < cover.Left) pieces[n++] = {r.Left, top, cover.Left, bottom};
            if (cover.Right < r.Right) pieces[n++] = {cover.Right, top, r.Right, bottom};
        }
        if (rest.count + n > kMaxParts) return false;
        for (std::size_t k = 0; k < n; ++k) rest.rects[rest.count++] = pieces[k];
    }
    parts = rest;
    return true;
}

}  // namespace

void TTilePass::Add(const std::string& fileName, int left, int bottom) {
    if (count_ == names_.size()) {
        names_.emplace_back();
        corners_.emplace_back();
    }
    names_[count_].assign(fileName);
    corners_[count_] = {left, bottom};
    ++count_;
}

// As many slots as the byte budget allows for buffers the size of the largest one, at least
// two rows' worth and no more than the pass has cells. Buffers only grow, so the count
// settles after a few passes and each cell keeps its slot from pass to pass.
std::size_t TTilePass::SlotCount(std::size_t count) const {
    std::size_t largest = toolkit::kInitialReadSize;
    for (const toolkit::TBatchFile& file : files_) largest = std::max(largest, file.buffer.size());
    return std::min(std::max(kWindowBytes / largest, 2 * kLookahead), std::max<std::size_t>(count, 1));
}

// Reads cells [next, end) into their slots, in one batch unless the slots wrap around.
void TTilePass::Fill(std::size_t next, std::size_t end) {
    const std::size_t slots = files_.size();
    for (std::size_t cell = next; cell < end; ++cell) files_[cell % slots].name.assign(names_[cell]);
    while (next < end) {
        const std::size_t slot = next % slots, run = std::min(end - next, slots - slot);
        reader_.Read(std::span(files_).subspan(slot, run), toolkit::BmpBytesUsed);
        next += run;
    }
}

// Draws the picture of cell, leaving out what the pictures of the cells after it up to end
// cover.
void TTilePass::DrawVisible(TCanvas& canvas, std::size_t cell, std::size_t end) const {
    const std::size_t slots = files_.size();
    const TRect& place = places_[cell % slots];
    Parts parts;
    parts.rects[0] = toolkit::Intersect(place, canvas.ClipRect());
    if (parts.rects[0].IsEmpty()) return;
    parts.count = 1;
    const TRect bounds = parts.rects[0];
    for (std::size_t later = cell + 1; later < end && parts.count > 0; ++later) {
        const TRect& cover = places_[later % slots];
        if (Overlap(bounds, cover) && !Subtract(parts, cover)) break;
    }
    for (std::size_t i = 0; i < parts.count; ++i)
        canvas.Draw(place.Left, place.Top, *pictures_[cell % slots], parts.rects[i]);
}

// Loads cell's picture from its slot; false, keeping the exception, when that fails.
bool TTilePass::Load(std::size_t cell, std::exception_ptr& failure) {
    const std::size_t slot = cell % files_.size();
    toolkit::TBatchFile& file = files_[slot];
    TBitmap& picture = *pictures_[slot];
    try {
        if (file.error != 0) throw toolkit::Exception("Cannot open file " + file.name);
        picture.LoadFromBytes(file.buffer, file.length);
    } catch (const std::exception&) {
        failure = std::current_exception();
        return false;
    }
    const Corner at = corners_[cell];
    places_[slot] = picture.Empty() ? TRect{}
                                    : TRect{at.left, at.bottom - picture.Height(), at.left + picture.Width(), at.bottom};
    return true;
}

// The window holds cells [first, next), cell i in slot i mod the slot count. Each round
// reads the cells that fit, loads them in order up to the first failure, then draws:
// everything when nothing is left to read, else all but the kLookahead newest, which can
// still be covered.
void TTilePass::Draw(TCanvas& canvas) {
    const std::size_t count = std::exchange(count_, 0);
    const std::size_t slots = SlotCount(count);
    files_.resize(slots);
    places_.resize(slots);
    pictures_.resize(slots);
    for (auto& picture : pictures_)
        if (!picture) picture = std::make_unique<TBitmap>();
    std::size_t first = 0, next = 0;
    std::exception_ptr failure;
    while (first < count) {
        if (!failure && next < count) {
            const std::size_t end = std::min(count, first + slots);
            Fill(next, end);
            while (next < end && Load(next, failure)) ++next;
        }
        const bool last = failure || next == count;
        const std::size_t drawTo = last ? next : std::max(first + 1, next - std::min(next - first, kLookahead));
        for (; first < drawTo; ++first) DrawVisible(canvas, first, next);
        if (last && first == next) break;
    }
    if (failure) std::rethrow_exception(failure);
}
