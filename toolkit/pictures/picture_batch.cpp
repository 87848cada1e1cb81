#include "toolkit/pictures/picture_batch.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <exception>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "toolkit/files/exceptions.h"
#include "toolkit/pictures/bmp.h"
#include "toolkit/pictures/graphics.h"
#include "toolkit/pictures/picture_parts.h"
#ifndef __EMSCRIPTEN__
#include "toolkit/pictures/picture_store.h"
#endif

namespace toolkit {

namespace {

// What a round of reads may hold; the rest of the budget holds what earlier reads keep.
constexpr std::size_t kRoundBytes = TPictureBatch::kBudgetBytes / 2;
// A spare read buffer larger than this is given back rather than kept for the next pass.
constexpr std::size_t kSpareBytes = 2 * TPictureBatch::kHeadBytes;
// How often a picture read one by one is tried again when its headers keep changing between
// its two reads, before it is read whole.
constexpr int kPartAttempts = 3;

// The rows [top, bottom) of a picture at place that its parts need, in picture rows.
std::pair<int, int> RowsOf(const TParts& parts, const TRect& place) {
    int top = parts.rects[0].Top, bottom = parts.rects[0].Bottom;
    for (std::size_t i = 1; i < parts.count; ++i) {
        top = std::min(top, parts.rects[i].Top);
        bottom = std::max(bottom, parts.rects[i].Bottom);
    }
    return {top - place.Top, bottom - place.Top};
}

using Clock = std::chrono::steady_clock;

constexpr TRect kEverywhere{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
// Plans kept for files no slot holds; past this many they are forgotten.
constexpr std::size_t kMostPlans = 4096;

}  // namespace

// One cell of a pass and what reading and loading its picture gave; a slot keeps its
// buffers and its plan from pass to pass.
struct TPictureBatch::TSlot {
    std::string name;
    int left = 0, bottom = 0;
    // What the last read of its file gave; the buffer is swapped into picture to load it.
    TBatchFile file;
    TBmpPicture picture;
    TRect needed = kEverywhere;  // what of the target it must draw
    TRect place;                 // where the picture lands; empty when it has no pixels
    TParts parts;                // what of place shows in the target once the later cells cover it
    // A plain picture read in part: where its rows lie, its headers as first read, and the
    // file's bytes [heldFrom, heldTo) past them that picture holds (heldTo is SIZE_MAX when
    // the file ends among them).
    bool part = false;
    TBmpRows rows{};
    std::vector<std::uint8_t> headers;
    std::size_t heldFrom = 0, heldTo = 0;
    // What the next pass first reads of the file `planned` names: the whole file, or its
    // headers and the bytes [planFrom, planTo); neither: kHeadBytes. Once this pass has found
    // what shows, [planFrom, planTo) holds the rows that show.
    std::string planned;
    bool planWhole = false, planPart = false;
    std::size_t planHead = 0, planFrom = 0, planTo = 0;

    // Takes the file's front length bytes as the picture, rowBytesSkipped bytes left out
    // after its pixel offset; throws as TBmpPicture::Load.
    void Load(std::size_t length, std::size_t rowBytesSkipped) {
        std::swap(file.buffer, picture.StartLoad());
        picture.Load(length, rowBytesSkipped);
    }
    // Where the loaded picture lands; empty when it has no pixels.
    TRect PictureAt() const {
        const TImage& image = picture.Image();
        if (image.Width == 0 || image.Height == 0) return {};
        return {left, bottom - image.Height, left + image.Width, bottom};
    }
    std::size_t HeldBytes() const { return file.buffer.capacity() + picture.HeldBytes(); }
    void Release() {
        TReadBuffer().swap(file.buffer);
        picture = TBmpPicture();
    }
    bool NeedsRows() const { return part && parts.count > 0 && (planFrom < heldFrom || planTo > heldTo); }
};

// Chooses the cheaper way of reading: the one in use is timed every pass, and every
// kTrialEvery passes, or after a pass several times slower than the recent ones (as from a
// cold cache), the other is timed for kTrialPasses passes, and taken when it is at least 5 %
// cheaper. Each way's cost is the fastest of its recent passes, which noise from elsewhere
// on the machine cannot make faster.
class TPictureBatch::TChooser {
public:
    explicit TChooser(bool canBatch) : canBatch_(canBatch), path_(canBatch ? TPath::Batched : TPath::Plain) {}

    TPath Next() const { return trialLeft_ > 0 ? Other(path_) : path_; }

    void Took(Clock::duration time) {
        if (!canBatch_) return;
        if (trialLeft_ > 0) {
            trial_ = std::min(trial_, time);
            // The other way must be clearly cheaper: noise alone must not make the game switch.
            if (--trialLeft_ == 0 && trial_ * 20 < Recent() * 19) {
                path_ = Other(path_);
                std::fill(recent_.begin(), recent_.end(), trial_);
            }
            return;
        }
        const bool slow = passes_ >= recent_.size() && time > kSlowFactor * Recent();
        recent_[passes_++ % recent_.size()] = time;
        if (slow || passes_ >= trialEvery_) {
            passes_ = 0;
            trialEvery_ = kTrialEvery;
            trialLeft_ = kTrialPasses;
            trial_ = Clock::duration::max();
        }
    }

private:
    static constexpr std::size_t kTrialEvery = 300;
    static constexpr std::size_t kFirstTrial = 8;  // soon after the start, once the cache is warm
    static constexpr int kTrialPasses = 4;
    static constexpr int kSlowFactor = 4;

    static TPath Other(TPath path) { return path == TPath::Batched ? TPath::Plain : TPath::Batched; }
    Clock::duration Recent() const { return *std::min_element(recent_.begin(), recent_.end()); }

    bool canBatch_;
    TPath path_;
    std::array<Clock::duration, kTrialPasses> recent_{};
    std::size_t passes_ = 0;
    std::size_t trialEvery_ = kFirstTrial;
    int trialLeft_ = 0;
    Clock::duration trial_{};
};

// The machine's two ways of reading: through io_uring (TBatchReader), and each file on its own.
class TPictureBatch::TBatched final : public TFileReader {
public:
    void Read(std::span<TBatchFile> files, ReadLimit limit) override { reader.Read(files, limit); }
    TBatchReader reader;
};

class TPictureBatch::TPlain final : public TFileReader {
public:
    void Read(std::span<TBatchFile> files, ReadLimit limit) override { ReadEachOnItsOwn(files, limit); }
};

// On the desktop the store reads through batches of its own, so this one needs no reader.
#ifndef __EMSCRIPTEN__
TPictureBatch::TPictureBatch() : store_(std::make_unique<TPictureStore>()) {}
#else
TPictureBatch::TPictureBatch() : TPictureBatch(TEveryFile{}) {}
#endif

TPictureBatch::TPictureBatch(TEveryFile)
    : batched_(std::make_unique<TBatched>()),
      plain_(std::make_unique<TPlain>()),
      chooser_(std::make_unique<TChooser>(batched_->reader.Batched())) {}

TPictureBatch::TPictureBatch(TFileReader& reader) : injected_(&reader), chooser_(std::make_unique<TChooser>(false)) {}

TPictureBatch::~TPictureBatch() = default;

bool TPictureBatch::CanBatch() const {
#ifndef __EMSCRIPTEN__
    if (store_) return store_->CanBatch();
#endif
    return batched_ && batched_->reader.Batched();
}

TPictureBatch::TPath TPictureBatch::LastPath() const {
#ifndef __EMSCRIPTEN__
    if (store_) return store_->LastPath();
#endif
    return lastPath_;
}

TRect TPictureBatch::PlaceOf(std::size_t cell) const { return cell < slots_.size() ? slots_[cell].place : TRect{}; }

TFileReader& TPictureBatch::Reader() {
    if (injected_) return *injected_;
    return lastPath_ == TPath::Batched ? static_cast<TFileReader&>(*batched_) : *plain_;
}

void TPictureBatch::Add(std::string_view fileName, int left, int bottom) {
#ifndef __EMSCRIPTEN__
    if (store_) return store_->Add(fileName, left, bottom);
#endif
    Add(fileName, left, bottom, kEverywhere);
}

void TPictureBatch::Add(std::string_view fileName, int left, int bottom, const TRect& needed) {
    if (count_ == slots_.size()) slots_.emplace_back();
    TSlot& slot = slots_[count_++];
    slot.name.assign(fileName);
    slot.left = left;
    slot.bottom = bottom;
    slot.needed = needed;
}

std::optional<TPictureBatch::TFailure> TPictureBatch::Draw(TBitmap& target) {
#ifndef __EMSCRIPTEN__
    if (store_) return store_->Draw(target);
#endif
    const std::size_t count = std::exchange(count_, 0);
    std::optional<TFailure> failure;
    if (count == 0) return failure;
    lastPath_ = chooser_->Next();
    const Clock::time_point start = Clock::now();
    if (DrawTogether(target, count, failure) == TOutcome::Restart) {
        failure.reset();
        DrawOneByOne(target, count, failure);
    }
    chooser_->Took(Clock::now() - start);
    return failure;
}

// Every cell's file read in one round: its head, or what its plan says; then checked in order
// up to the first failure; the pictures that need their whole file read so in one more round;
// then what shows of each found, and the rows that show read in rounds within the budget and
// drawn. Restart when a file changed between its rounds, or the pass cannot be held so.
TPictureBatch::TOutcome TPictureBatch::DrawTogether(TBitmap& target, std::size_t count,
                                                    std::optional<TFailure>& failure) {
    PlanHeads(count);
    picked_.clear();
    for (std::size_t cell = 0; cell < count; ++cell) picked_.push_back(cell);
    ReadRound(std::span(slots_).first(count), picked_);
    std::size_t end = CheckInOrder(count, failure);
    if (!ReadWhole(count, end, failure)) return TOutcome::Restart;
    FindVisible(target, end);
    return DrawInRounds(target, end) ? TOutcome::Drawn : TOutcome::Restart;
}

// After scrolling most cells show another file than in the last pass: each takes the plan
// made for its file in another cell, if any, kept when that cell left it. Plans past half the
// budget read heads only.
void TPictureBatch::PlanHeads(std::size_t count) {
    bool moved = false;
    for (std::size_t cell = 0; cell < count && !moved; ++cell) moved = slots_[cell].planned != slots_[cell].name;
    if (moved) {
        if (plans_.size() > kMostPlans) plans_.clear();
        for (std::size_t cell = 0; cell < count; ++cell) {
            const TSlot& slot = slots_[cell];
            if (slot.planned != slot.name && !slot.planned.empty())
                plans_.insert_or_assign(
                    slot.planned, TPlan{slot.planWhole, slot.planPart, slot.planHead, slot.planFrom, slot.planTo});
        }
        for (std::size_t cell = 0; cell < count; ++cell) {
            TSlot& slot = slots_[cell];
            if (slot.planned == slot.name) continue;
            const auto found = plans_.find(slot.name);
            const TPlan plan = found != plans_.end() ? found->second : TPlan{};
            slot.planned = slot.name;
            slot.planWhole = plan.whole, slot.planPart = plan.part;
            slot.planHead = plan.head, slot.planFrom = plan.from, slot.planTo = plan.to;
        }
    }
    std::size_t planned = 0;
    for (std::size_t cell = 0; cell < count; ++cell) {
        TSlot& slot = slots_[cell];
        TBatchFile& file = slot.file;
        file.name.assign(slot.name);
        file.head = kHeadBytes;
        file.rangeOffset = file.rangeLength = 0;
        const std::size_t bytes = slot.planPart    ? slot.planHead + (slot.planTo - slot.planFrom)
                                  : slot.planWhole ? file.length
                                                   : 0;
        if (bytes == 0 || planned + bytes > kRoundBytes) continue;
        planned += bytes;
        if (slot.planWhole) {
            file.head = 0;
        } else {
            file.head = slot.planHead;
            file.rangeOffset = slot.planFrom;
            file.rangeLength = slot.planTo - slot.planFrom;
        }
    }
}

// Loads each cell's picture from what was read, in order, up to the first that fails: its
// index is returned (count when none does). A file read in part that is not a plain picture
// whose rows can be read apart is noted (picked_) to be read whole.
std::size_t TPictureBatch::CheckInOrder(std::size_t count, std::optional<TFailure>& failure) {
    picked_.clear();
    for (std::size_t cell = 0; cell < count; ++cell) {
        TSlot& slot = slots_[cell];
        TBatchFile& file = slot.file;
        slot.part = false;
        if (file.error != 0) {
            failure = TFailure{cell, file.error, CannotOpenFile(slot.name)};
            return cell;
        }
        const bool ranged = file.rangeLength > 0;
        std::optional<TBmpRows> rows;
        if (!file.whole) rows = BmpPlainRows({file.buffer.data(), std::min(file.length, file.head)});
        if (!file.whole && !(rows && (!ranged || (rows->pixelOffset == file.head && file.rangeOffset >= file.head)))) {
            picked_.push_back(cell);
            continue;
        }
        try {
            if (file.whole) {
                slot.planWhole = file.length > kHeadBytes && !BmpPlainRows({file.buffer.data(), file.length});
                slot.Load(file.length, 0);
                continue;
            }
            const bool cut = ranged && file.rangeRead < file.rangeLength;
            slot.rows = *rows;
            slot.heldFrom = ranged ? file.rangeOffset : rows->pixelOffset;
            slot.heldTo = cut ? SIZE_MAX : ranged ? file.rangeOffset + file.rangeRead : file.length;
            slot.headers.assign(file.buffer.data(), file.buffer.data() + rows->pixelOffset);
            slot.Load(file.length, ranged ? file.rangeOffset - rows->pixelOffset : 0);
            slot.part = true;
        } catch (const Exception& error) {
            failure = TFailure{cell, 0, error.Message()};
            return cell;
        }
    }
    return count;
}

// Reads whole the files picked_ names that lie before end, in rounds of what their headers
// say they can use, and loads them; a failure among them moves end to it. False when one
// file alone could use more than a round holds.
bool TPictureBatch::ReadWhole(std::size_t count, std::size_t& end, std::optional<TFailure>& failure) {
    std::erase_if(picked_, [end](std::size_t cell) { return cell >= end; });
    std::vector<std::size_t> wholes = std::move(picked_);
    picked_.clear();
    std::size_t next = 0;
    while (next < wholes.size() && wholes[next] < end) {
        std::size_t bytes = 0;
        picked_.clear();
        for (; next < wholes.size() && wholes[next] < end; ++next) {
            TBatchFile& file = slots_[wholes[next]].file;
            const std::size_t used =
                BmpBytesUsed({file.buffer.data(), std::min(file.length, file.head)}).value_or(SIZE_MAX);
            if (used > kRoundBytes) return false;
            if (!picked_.empty() && bytes + used > kRoundBytes) break;
            bytes += used;
            file.head = file.rangeLength = 0;
            picked_.push_back(wholes[next]);
        }
        ReadRound(std::span(slots_).first(count), picked_);
        for (const std::size_t cell : picked_) {
            if (cell >= end) break;
            TSlot& slot = slots_[cell];
            TBatchFile& file = slot.file;
            try {
                if (file.error != 0) {
                    failure = TFailure{cell, file.error, CannotOpenFile(slot.name)};
                    end = cell;
                    break;
                }
                slot.planWhole = file.length > kHeadBytes;
                slot.Load(file.length, 0);
            } catch (const Exception& error) {
                failure = TFailure{cell, 0, error.Message()};
                end = cell;
                break;
            }
        }
    }
    return true;
}

// Where each picture of cells [0, end) lands and what of it the later ones leave to show.
void TPictureBatch::FindVisible(TBitmap& target, std::size_t end) {
    const TRect clip{0, 0, target.Width(), target.Height()};
    for (std::size_t cell = 0; cell < end; ++cell) slots_[cell].place = slots_[cell].PictureAt();
    for (std::size_t cell = 0; cell < end; ++cell) {
        TSlot& slot = slots_[cell];
        TParts& parts = slot.parts;
        parts.count = 0;
        const TRect shown = Intersect(Intersect(slot.place, clip), slot.needed);
        if (shown.IsEmpty()) continue;
        parts.rects[0] = shown;
        parts.count = 1;
        for (std::size_t later = cell + 1; later < end && parts.count > 0; ++later) {
            const TRect& cover = slots_[later].place;
            if (Overlap(shown, cover) && !Subtract(parts, cover)) break;
        }
    }
}

// Notes for each picture read in part the rows that show and plans the next pass's read;
// then, in order, reads the rows that pictures lack in rounds within the budget, each round
// with the headers again, and draws the cells of each round. False when a file's headers are
// no longer those read first.
bool TPictureBatch::DrawInRounds(TBitmap& target, std::size_t end) {
    for (std::size_t cell = 0; cell < end; ++cell) {
        TSlot& slot = slots_[cell];
        slot.planned = slot.name;
        slot.planPart = slot.part;
        if (!slot.part) continue;
        const TBmpRows& rows = slot.rows;
        slot.planHead = rows.pixelOffset;
        slot.planFrom = slot.planTo = rows.pixelOffset;
        if (slot.parts.count > 0) {
            const auto [top, bottom] = RowsOf(slot.parts, slot.place);
            std::tie(slot.planFrom, slot.planTo) = rows.FileBytes(top, bottom);
        }
    }
    std::size_t first = 0;
    while (first < end) {
        picked_.clear();
        std::size_t bytes = 0, last = first;
        for (; last < end; ++last) {
            const TSlot& slot = slots_[last];
            if (!slot.NeedsRows()) continue;
            const std::size_t need = slot.rows.pixelOffset + (slot.planTo - slot.planFrom);
            if (!picked_.empty() && bytes + need > kRoundBytes) break;
            bytes += need;
            picked_.push_back(last);
        }
        KeepWithinBudget(first, end);
        for (const std::size_t cell : picked_) {
            TBatchFile& file = slots_[cell].file;
            file.head = slots_[cell].rows.pixelOffset;
            file.rangeOffset = slots_[cell].planFrom;
            file.rangeLength = slots_[cell].planTo - slots_[cell].planFrom;
        }
        ReadRound(std::span(slots_).first(end), picked_);
        for (const std::size_t cell : picked_) {
            TSlot& slot = slots_[cell];
            const TBatchFile& file = slot.file;
            if (file.error != 0 || file.whole || file.length < slot.headers.size() ||
                !std::equal(slot.headers.begin(), slot.headers.end(), file.buffer.begin()))
                return false;
            try {
                slot.Load(file.length, file.rangeOffset - slot.headers.size());
            } catch (const Exception&) {
                return false;  // the same headers load as before: cannot happen
            }
            slot.heldFrom = file.rangeOffset;
            slot.heldTo = file.rangeRead < file.rangeLength ? SIZE_MAX : file.rangeOffset + file.rangeRead;
        }
        for (; first < last; ++first) DrawSlot(target, slots_[first]);
    }
    KeepWithinBudget(end, end);
    return true;
}

// While the slots hold more than the budget leaves beside a round, gives back the buffers of
// the cells drawn (before drawn) or not to be drawn (from end on), and the spare read
// buffers of the others.
void TPictureBatch::KeepWithinBudget(std::size_t drawn, std::size_t end) {
    std::size_t held = 0;
    for (const TSlot& slot : slots_) held += slot.HeldBytes();
    for (std::size_t cell = 0; cell < slots_.size() && held > kBudgetBytes - kRoundBytes; ++cell) {
        TSlot& slot = slots_[cell];
        if (cell < drawn || cell >= end) {
            held -= slot.HeldBytes();
            slot.Release();
        } else if (slot.file.buffer.capacity() > kSpareBytes) {
            held -= slot.file.buffer.capacity();
            TReadBuffer().swap(slot.file.buffer);
        }
    }
}

// Draws what shows of the slot's picture straight from its bytes. A slot's picture is only
// ever Encoded or Empty (with nothing to show), so decoding into the target always works.
void TPictureBatch::DrawSlot(TBitmap& target, TSlot& slot) {
    if (slot.parts.count == 0) return;
    const TPixels pixels = target.Pixels();
    for (std::size_t i = 0; i < slot.parts.count; ++i)
        slot.picture.DecodeInto(pixels, slot.parts.rects[i], slot.place.Left, slot.place.Top);
}

// The pass as drawing each cell from its own file in turn draws it, one picture held at a
// time (LoadAlone); a failure ends it at its cell.
void TPictureBatch::DrawOneByOne(TBitmap& target, std::size_t count, std::optional<TFailure>& failure) {
    const TRect targetClip{0, 0, target.Width(), target.Height()};
    for (std::size_t cell = 0; cell < count; ++cell) {
        TSlot& slot = slots_[cell];
        slot.planned.clear();
        const TRect clip = Intersect(targetClip, slot.needed);
        try {
            LoadAlone(slot, clip);
        } catch (const Exception& error) {
            failure = TFailure{cell, slot.file.error, error.Message()};
            slot.Release();
            return;
        }
        slot.place = slot.PictureAt();
        slot.parts.rects[0] = Intersect(slot.place, clip);
        slot.parts.count = slot.parts.rects[0].IsEmpty() ? 0 : 1;
        DrawSlot(target, slot);
        if (slot.HeldBytes() > kSpareBytes) slot.Release();
    }
}

// Loads the slot's picture with at least the rows that land in clip: its head read first,
// then those rows with the headers again, which must be those read first (else it starts
// over, and at last reads the file whole); a picture not stored row by row is read whole.
void TPictureBatch::LoadAlone(TSlot& slot, const TRect& clip) {
    TBatchFile& file = slot.file;
    const auto read = [&](std::size_t head, std::size_t from, std::size_t length) {
        file.name.assign(slot.name);
        file.head = head, file.rangeOffset = from, file.rangeLength = length;
        Read(std::span(&file, 1));
        if (file.error != 0) throw Exception(CannotOpenFile(slot.name));
    };
    for (int attempt = 0; attempt < kPartAttempts; ++attempt) {
        read(kHeadBytes, 0, 0);
        const auto rows = file.whole ? std::nullopt : BmpPlainRows({file.buffer.data(), file.length});
        if (!rows) break;
        slot.headers.assign(file.buffer.data(), file.buffer.data() + rows->pixelOffset);
        const std::size_t headLength = file.length;
        slot.Load(headLength, 0);
        const TRect place{slot.left, slot.bottom - rows->height, slot.left + rows->width, slot.bottom};
        const TRect shown = Intersect(place, clip);
        if (shown.IsEmpty()) return;
        const auto [from, to] = rows->FileBytes(shown.Top - place.Top, shown.Bottom - place.Top);
        if (to <= headLength) return;  // the head holds the rows that show
        read(rows->pixelOffset, from, to - from);
        if (file.whole) break;  // no longer as long as its head: what was read is the file
        const std::vector<std::uint8_t>& headers = slot.headers;
        if (file.length >= headers.size() && std::equal(headers.begin(), headers.end(), file.buffer.begin())) {
            slot.Load(file.length, from - rows->pixelOffset);
            return;
        }
    }
    if (!file.whole) read(0, 0, 0);
    slot.Load(file.length, 0);
}

// Reads the files of the slots picked, in one round.
void TPictureBatch::ReadRound(std::span<TSlot> slots, const std::vector<std::size_t>& picked) {
    if (picked.empty()) return;
    round_.resize(picked.size());
    for (std::size_t i = 0; i < picked.size(); ++i) std::swap(round_[i], slots[picked[i]].file);
    Read(round_);
    for (std::size_t i = 0; i < picked.size(); ++i) std::swap(round_[i], slots[picked[i]].file);
}

void TPictureBatch::Read(std::span<TBatchFile> files) { Reader().Read(files, BmpBytesUsed); }

}  // namespace toolkit
