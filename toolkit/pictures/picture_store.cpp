#include "toolkit/pictures/picture_store.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "toolkit/pictures/graphics.h"

namespace toolkit {

namespace {

// The rectangle around parts; empty for none.
TRect Bounds(const TParts& parts) {
    TRect bounds;
    for (std::size_t p = 0; p < parts.count; ++p) bounds = Union(bounds, parts.rects[p]);
    return bounds;
}

}  // namespace

// A cell as the last pass that read it drew it, and what of it is held.
struct TPictureStore::TCell {
    std::string name;
    int left = 0, bottom = 0;
    TFileWatch::TId file = 0;
    bool read = true;   // this pass reads it
    bool held = false;  // pixels hold its owned parts as its file was read
    TRect place;        // where its picture landed
    TParts owned;       // what of it showed, covered by no later cell, in layout ownedIn
    std::uint64_t ownedIn = 0;
    std::vector<std::uint32_t> pixels;  // the owned parts' pixels, one part after another
};

// Rounds of many files through io_uring where it works, the others each file on its own: the
// first pass and scrolling read many files, where io_uring is cheaper from a cold cache, and
// the passes between read the few that changed, where one file costs less on its own.
class TPictureStore::TRoundReader final : public TFileReader {
public:
    void Read(std::span<TBatchFile> files, ReadLimit limit) override {
        last =
            files.size() >= kManyFiles && ring.Batched() ? TPictureBatch::TPath::Batched : TPictureBatch::TPath::Plain;
        if (last == TPictureBatch::TPath::Batched)
            ring.Read(files, limit);
        else
            ReadEachOnItsOwn(files, limit);
    }
    TBatchReader ring;
    TPictureBatch::TPath last = TPictureBatch::TPath::Plain;
};

TPictureStore::TPictureStore(TWatchSystem& system, TMissReads reads) : watch_(system) {
    if (reads == TMissReads::ByRoundSize) {
        reader_ = std::make_unique<TRoundReader>();
        misses_ = std::make_unique<TPictureBatch>(*reader_);
    } else {
        misses_ = std::make_unique<TPictureBatch>(TPictureBatch::TEveryFile{});
    }
}

TPictureStore::~TPictureStore() = default;

bool TPictureStore::CanBatch() const { return reader_ ? reader_->ring.Batched() : misses_->CanBatch(); }

TPictureBatch::TPath TPictureStore::LastPath() const { return reader_ ? reader_->last : misses_->LastPath(); }

TFileWatch::TId TPictureStore::IdOf(std::string_view fileName) {
    const auto [at, added] = ids_.try_emplace(std::string(fileName), ids_.size());
    if (added) {
        readInPass_.push_back(0);
        trackedInPass_.push_back(0);
    }
    return at->second;
}

void TPictureStore::Add(std::string_view fileName, int left, int bottom) {
    if (count_ == cells_.size()) cells_.emplace_back();
    TCell& cell = cells_[count_++];
    if (cell.name == fileName && cell.left == left && cell.bottom == bottom && !cell.name.empty()) return;
    Release(cell);
    cell.name.assign(fileName);
    cell.left = left;
    cell.bottom = bottom;
    cell.file = IdOf(fileName);
}

void TPictureStore::Release(TCell& cell) {
    cell.held = false;
    heldBytes_ -= cell.pixels.capacity() * sizeof(std::uint32_t);
    std::vector<std::uint32_t>().swap(cell.pixels);
}

// A cell is drawn from what is held when its file is known unchanged; a file that one cell
// reads is read for all its cells, so that each read of a file renews all that is held of it.
std::optional<TPictureBatch::TFailure> TPictureStore::Draw(TBitmap& target) {
    const std::size_t count = std::exchange(count_, 0);
    counts_ = {count, 0, 0};
    if (count == 0) return std::nullopt;
    ++pass_;
    watch_.BeginPass();
    const TRect clip{0, 0, target.Width(), target.Height()};
    for (std::size_t i = 0; i < count; ++i) {
        TCell& cell = cells_[i];
        cell.read = !cell.held || !watch_.Unchanged(cell.file);
        if (cell.read) readInPass_[cell.file] = pass_;
    }
    for (std::size_t i = 0; i < count; ++i) cells_[i].read = cells_[i].read || readInPass_[cells_[i].file] == pass_;
    return DrawPass(target, count, clip != clip_);
}

// Reads and draws the cells to be read (every cell when everyCell), then draws the others
// from what is held over them: each draws only what it owns, which no later cell covers, so
// the order does not matter. While the layout stands, a cell read draws only the rectangle
// around what it owns, and so reads only those rows. Starts over reading every cell, each
// drawn whole, when a cell read fails (the failure must be the first in drawing order, the
// cells before it drawn whole), when a picture read has another size than before (what each
// cell owns may differ from what it drew), or when a held cell now owns what it does not hold.
std::optional<TPictureBatch::TFailure> TPictureStore::DrawPass(TBitmap& target, std::size_t count, bool everyCell) {
    missed_.clear();
    const TRect clip{0, 0, target.Width(), target.Height()};
    const bool layoutStands = !everyCell && places_.size() == count && clip == clip_;
    for (std::size_t i = 0; i < count; ++i) {
        TCell& cell = cells_[i];
        if (everyCell) cell.read = true;
        if (!cell.read) continue;
        if (trackedInPass_[cell.file] != pass_) {
            watch_.Track(cell.file, cell.name);  // before the read: a change after it is told
            trackedInPass_[cell.file] = pass_;
        }
        if (layoutStands)
            misses_->Add(cell.name, cell.left, cell.bottom, Bounds(owned_[i]));
        else
            misses_->Add(cell.name, cell.left, cell.bottom);
        missed_.push_back(i);
    }
    if (!missed_.empty()) {
        if (auto failure = misses_->Draw(target)) {
            if (!everyCell && (missed_.size() < count || layoutStands)) return DrawPass(target, count, true);
            for (std::size_t i = 0; i < count; ++i) Release(cells_[i]);
            clip_ = {};
            return failure;
        }
    }
    for (std::size_t k = 0; k < missed_.size(); ++k) cells_[missed_[k]].place = misses_->PlaceOf(k);
    const std::uint64_t layout = layout_;
    FindOwned(count, clip);
    if (layoutStands && layout_ != layout) return DrawPass(target, count, true);
    for (std::size_t i = 0; i < count; ++i) {
        TCell& cell = cells_[i];
        if (cell.read || cell.ownedIn == layout_) continue;
        if (!exact_[i] || !(owned_[i] == cell.owned)) return DrawPass(target, count, true);
        cell.ownedIn = layout_;
    }
    for (std::size_t i = 0; i < count; ++i) {
        TCell& cell = cells_[i];
        if (cell.read) {
            Keep(target, cell, i);
        } else {
            DrawHeld(target, cell);
            ++counts_.fromHeld;
        }
    }
    counts_.read = missed_.size();
    return std::nullopt;
}

// Finds what each cell owns when the places or the target differ from the last layout's.
void TPictureStore::FindOwned(std::size_t count, const TRect& clip) {
    bool same = places_.size() == count && clip == clip_;
    for (std::size_t i = 0; same && i < count; ++i) same = places_[i] == cells_[i].place;
    if (same) return;
    ++layout_;
    clip_ = clip;
    places_.resize(count);
    owned_.resize(count);
    exact_.resize(count);
    for (std::size_t i = 0; i < count; ++i) places_[i] = cells_[i].place;
    for (std::size_t i = 0; i < count; ++i) {
        TParts& parts = owned_[i];
        parts.count = 0;
        exact_[i] = true;
        const TRect shown = Intersect(places_[i], clip);
        if (shown.IsEmpty()) continue;
        parts.rects[0] = shown;
        parts.count = 1;
        for (std::size_t later = i + 1; later < count && parts.count > 0; ++later)
            if (Overlap(shown, places_[later]) && !Subtract(parts, places_[later])) {
                exact_[i] = false;
                break;
            }
    }
}

// Takes what the cell just read owns from the target, where no later cell has drawn over it,
// when its file can be trusted until its next read and the budget holds it.
void TPictureStore::Keep(TBitmap& target, TCell& cell, std::size_t index) {
    cell.held = false;
    if (!exact_[index] || !watch_.WorthKeeping(cell.file)) return;
    const TParts& parts = owned_[index];
    std::size_t pixels = 0;
    for (std::size_t p = 0; p < parts.count; ++p)
        pixels += std::size_t(parts.rects[p].Width() * parts.rects[p].Height());
    const std::size_t before = cell.pixels.capacity() * sizeof(std::uint32_t);
    if (pixels * sizeof(std::uint32_t) > before &&
        heldBytes_ - before + pixels * sizeof(std::uint32_t) > kMostHeldBytes) {
        Release(cell);
        return;
    }
    cell.pixels.resize(pixels);
    heldBytes_ += cell.pixels.capacity() * sizeof(std::uint32_t) - before;
    const TPixels from = target.Pixels();
    std::uint32_t* to = cell.pixels.data();
    for (std::size_t p = 0; p < parts.count; ++p) {
        const TRect& r = parts.rects[p];
        const auto width = std::size_t(r.Width());
        for (int y = r.Top; y < r.Bottom; ++y, to += width)
            std::memcpy(to, from.Data + std::size_t(y) * std::size_t(from.Pitch) + std::size_t(r.Left),
                        width * sizeof(std::uint32_t));
    }
    cell.owned = parts;
    cell.ownedIn = layout_;
    cell.held = true;
}

void TPictureStore::DrawHeld(TBitmap& target, const TCell& cell) const {
    const TPixels to = target.Pixels();
    const std::uint32_t* from = cell.pixels.data();
    for (std::size_t p = 0; p < cell.owned.count; ++p) {
        const TRect& r = cell.owned.rects[p];
        const auto width = std::size_t(r.Width());
        for (int y = r.Top; y < r.Bottom; ++y, from += width)
            std::memcpy(to.Data + std::size_t(y) * std::size_t(to.Pitch) + std::size_t(r.Left), from,
                        width * sizeof(std::uint32_t));
    }
}

}  // namespace toolkit
