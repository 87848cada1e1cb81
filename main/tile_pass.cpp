#include "main/tile_pass.h"

#include <algorithm>
#include <array>
#include <cstdint>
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

// What of the picture at place, of the pass's cells [cell, end) whose places are in slots
// (cell i in slot i mod their count), is left to draw inside clip once the later ones cover it.
Parts VisibleParts(const std::vector<TRect>& places, const TRect& clip, std::size_t cell, std::size_t end) {
    const std::size_t slots = places.size();
    Parts parts;
    parts.rects[0] = toolkit::Intersect(places[cell % slots], clip);
    if (parts.rects[0].IsEmpty()) return parts;
    parts.count = 1;
    const TRect bounds = parts.rects[0];
    for (std::size_t later = cell + 1; later < end && parts.count > 0; ++later) {
        const TRect& cover = places[later % slots];
        if (Overlap(bounds, cover) && !Subtract(parts, cover)) break;
    }
    return parts;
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
    for (std::size_t cell = next; cell < end; ++cell) {
        toolkit::TBatchFile& file = files_[cell % slots];
        file.name.assign(names_[cell]);
        file.head = file.rangeLength = 0;
    }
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
    const Parts parts = VisibleParts(places_, canvas.ClipRect(), cell, end);
    for (std::size_t i = 0; i < parts.count; ++i)
        canvas.Draw(place.Left, place.Top, *pictures_[cell % slots], parts.rects[i]);
}

// Loads cell's picture from its slot; false, keeping the exception, when that fails.
bool TTilePass::Load(std::size_t cell, std::exception_ptr& failure, std::size_t rowsSkipped) {
    const std::size_t slot = cell % files_.size();
    toolkit::TBatchFile& file = files_[slot];
    TBitmap& picture = *pictures_[slot];
    try {
        if (file.error != 0) throw toolkit::Exception("Cannot open file " + file.name);
        picture.LoadFromBytes(file.buffer, file.length, rowsSkipped);
    } catch (const std::exception&) {
        failure = std::current_exception();
        return false;
    }
    const Corner at = corners_[cell];
    places_[slot] = picture.Empty() ? TRect{}
                                    : TRect{at.left, at.bottom - picture.Height(), at.left + picture.Width(), at.bottom};
    return true;
}

// Reads the pass's files at once when io_uring reads them and the last pass read so held
// no more than the budget, else in windows; after a pass in windows, at once again, from
// the files' heads.
void TTilePass::Draw(TCanvas& canvas) {
    const std::size_t count = std::exchange(count_, 0);
    const auto makeSlots = [this](std::size_t slots) {
        files_.resize(slots);
        places_.resize(slots);
        pictures_.resize(slots);
        for (auto& picture : pictures_)
            if (!picture) picture = std::make_unique<TBitmap>();
    };
    if (count > 0 && heldBytes_ <= kWindowBytes && reader_.Batched()) {
        makeSlots(count);
        if (DrawAtOnce(canvas, count)) return;
    }
    heldBytes_ = 0;
    for (Plan& plan : plans_) plan.part = plan.whole = false;
    const std::size_t slots = SlotCount(count);
    makeSlots(slots);
    DrawInWindows(canvas, count, slots);
}

// The window holds cells [first, next), cell i in slot i mod the slot count. Each round
// reads the cells that fit, loads them in order up to the first failure, then draws:
// everything when nothing is left to read, else all but the kLookahead newest, which can
// still be covered.
void TTilePass::DrawInWindows(TCanvas& canvas, std::size_t count, std::size_t slots) {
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

// Every cell in a slot of its own, each file read in one chain: a small file whole; of a
// large plain picture its headers and the bytes that held the rows drawn of it in the last
// pass (its first kHeadBytes when there was none), in place of the whole. Once every cell's
// size is known, a picture that needs rows it does not hold has them read, with its headers
// again, in one more batch; headers that differ show a file changed in between. Every
// other picture (RLE, fewer than 8 bits per pixel, headers past what was read) is read whole
// in one more batch. False, having drawn nothing, when a file changed between the batches;
// the pass is then read again in windows, every file whole.
bool TTilePass::DrawAtOnce(TCanvas& canvas, std::size_t count) {
    held_.resize(count);
    heads_.resize(count);
    plans_.resize(count);
    FollowFiles(count);
    for (std::size_t cell = 0; cell < count; ++cell) {
        toolkit::TBatchFile& file = files_[cell];
        const Plan& plan = plans_[cell];
        file.name.assign(names_[cell]);
        file.head = plan.part ? plan.head : plan.whole ? 0 : kHeadBytes;
        file.rangeOffset = plan.from;
        file.rangeLength = plan.part ? plan.to - plan.from : 0;
    }
    reader_.Read(std::span(files_).first(count), toolkit::BmpBytesUsed);
    TakeParts(count);
    std::exception_ptr failure;
    std::size_t loaded = 0;
    while (loaded < count) {
        const Held& held = held_[loaded];
        if (!Load(loaded, failure, held.part ? held.from - held.rows.pixelOffset : 0)) break;
        ++loaded;
    }
    const TRect clip = canvas.ClipRect();
    if (!ReadVisibleRows(clip, loaded)) return false;
    heldBytes_ = 0;
    for (std::size_t cell = 0; cell < count; ++cell) heldBytes_ += files_[cell].length;
    for (std::size_t cell = 0; cell < loaded; ++cell) DrawVisible(canvas, cell, loaded);
    if (failure) std::rethrow_exception(failure);
    return true;
}

// After scrolling most cells show another file than in the last pass: each takes the plan
// that was made for its file in another cell, if any. A plan made for another file costs
// only another batch: what it reads is checked as any part is.
void TTilePass::FollowFiles(std::size_t count) {
    bool moved = false;
    for (std::size_t cell = 0; cell < count && !moved; ++cell) moved = plans_[cell].name != names_[cell];
    if (!moved) return;
    lastPlans_ = plans_;
    lastCells_.clear();
    for (std::size_t cell = 0; cell < lastPlans_.size(); ++cell) lastCells_.emplace(lastPlans_[cell].name, cell);
    for (std::size_t cell = 0; cell < count; ++cell) {
        if (plans_[cell].name == names_[cell]) continue;
        const auto found = lastCells_.find(names_[cell]);
        plans_[cell] = found != lastCells_.end() ? lastPlans_[found->second] : Plan{};
    }
}

// Notes what each file read in part holds, keeping a copy of its headers; a file whose
// part cannot be used so is read whole.
void TTilePass::TakeParts(std::size_t count) {
    picked_.clear();
    for (std::size_t cell = 0; cell < count; ++cell) {
        toolkit::TBatchFile& file = files_[cell];
        Held& held = held_[cell];
        held.part = false;
        plans_[cell].whole = file.head == 0;
        if (file.whole) continue;
        const bool ranged = file.rangeLength > 0;
        const auto rows = toolkit::BmpPlainRows({file.buffer.data(), std::min(file.length, file.head)});
        // Ranged, the head must be the headers exactly, the range's bytes right behind them.
        if (rows && (!ranged || (rows->pixelOffset == file.head && file.rangeOffset >= file.head))) {
            const bool cut = ranged && file.rangeRead < file.rangeLength;
            held = {true, *rows, ranged ? file.rangeOffset : rows->pixelOffset,
                    cut ? SIZE_MAX : ranged ? file.rangeOffset + file.rangeRead : file.length};
            heads_[cell].assign(file.buffer.data(), file.buffer.data() + rows->pixelOffset);
        } else {
            file.head = file.rangeLength = 0;
            plans_[cell].whole = true;
            picked_.push_back(cell);
        }
    }
    ReadSome(picked_);
}

// Reads the rows left to draw of each picture of cells [0, end) read in part that does not
// hold them, in one batch, and loads each with them; notes for every cell what to read in
// the next pass. False when a file's headers are no longer those read first.
bool TTilePass::ReadVisibleRows(const TRect& clip, std::size_t end) {
    picked_.clear();
    for (std::size_t cell = 0; cell < plans_.size(); ++cell) {
        Plan& plan = plans_[cell];
        const Held& held = held_[cell];
        plan.name.assign(names_[cell]);
        plan.part = cell < end && held.part;
        if (!plan.part) continue;
        const toolkit::TBmpRows& rows = held.rows;
        plan.head = rows.pixelOffset;
        plan.from = plan.to = rows.pixelOffset;
        const Parts parts = VisibleParts(places_, clip, cell, end);
        if (parts.count == 0) continue;
        const TRect& place = places_[cell];
        int top = parts.rects[0].Top, bottom = parts.rects[0].Bottom;
        for (std::size_t i = 1; i < parts.count; ++i) {
            top = std::min(top, parts.rects[i].Top);
            bottom = std::max(bottom, parts.rects[i].Bottom);
        }
        top -= place.Top;
        bottom -= place.Top;
        const int firstFileRow = rows.topDown ? top : rows.height - bottom;
        plan.from = rows.pixelOffset + std::size_t(firstFileRow) * rows.stride;
        plan.to = plan.from + std::size_t(bottom - top) * rows.stride;
        if (held.from <= plan.from && plan.to <= held.to) continue;
        toolkit::TBatchFile& file = files_[cell];
        file.head = plan.head;
        file.rangeOffset = plan.from;
        file.rangeLength = plan.to - plan.from;
        picked_.push_back(cell);
    }
    if (!picked_.empty() && BeforeRowsRead) BeforeRowsRead();
    ReadSome(picked_);
    for (const std::size_t cell : picked_)
        if (!LoadRows(cell)) return false;
    return true;
}

// Loads cell's picture from its headers and the rows just read; false when the headers are
// not those read first.
bool TTilePass::LoadRows(std::size_t cell) {
    toolkit::TBatchFile& file = files_[cell];
    const std::vector<std::uint8_t>& head = heads_[cell];
    if (file.error != 0 || file.whole || file.length < head.size() ||
        !std::equal(head.begin(), head.end(), file.buffer.begin()))
        return false;
    try {
        pictures_[cell]->LoadFromBytes(file.buffer, file.length, file.rangeOffset - head.size());
    } catch (const std::exception&) {
        return false;  // the same headers load as before: cannot happen
    }
    return true;
}

// Reads the files of the slots given, together.
void TTilePass::ReadSome(const std::vector<std::size_t>& slots) {
    if (slots.empty()) return;
    some_.resize(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) std::swap(some_[i], files_[slots[i]]);
    reader_.Read(some_, toolkit::BmpBytesUsed);
    for (std::size_t i = 0; i < slots.size(); ++i) std::swap(some_[i], files_[slots[i]]);
}
