// Drawing many BMP pictures from their files at once, each as loading it from its own file
// and drawing it in turn would, reading and decoding only what shows.
//
// Takes:   cells in drawing order, each a picture file's name and where the bottom-left
//          corner of its picture lands in the target.
// Gives:   the target with every cell's picture drawn opaque, at its own size, later cells
//          over earlier ones; or the first cell whose picture cannot be loaded, with
//          TBitmap::LoadFromFile's message, the cells before it drawn and none from it on.
// Holds:   at most kBudgetBytes of file bytes at a time, whatever the pictures' sizes, but
//          for a run-length coded picture, which is held whole while it is drawn.
// Reads:   through io_uring in one submission per round, or each file on its own, whichever
//          the last passes found cheaper; QUARNBY_SYNC_READS=1 forces the second. On the
//          desktop the batch the game makes (the default constructor) hands its cells to a
//          picture store (picture_store.h), which reads only the files that may have changed.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "toolkit/files/batch_read.h"
#include "toolkit/files/files.h"
#include "toolkit/pictures/types.h"

class TBitmap;

namespace toolkit {

class TPictureStore;

// How a picture batch reads a round of files: each file as TBatchReader::Read reads it.
class TFileReader {
public:
    virtual ~TFileReader() = default;
    virtual void Read(std::span<TBatchFile> files, ReadLimit limit) = 0;
};

class TPictureBatch {
public:
    static constexpr std::size_t kBudgetBytes = std::size_t{64} << 20;
    // How much of a file is read before its picture's size is known: the headers and colour
    // table of any usual picture, and the whole of a 64-pixel tile.
    static constexpr std::size_t kHeadBytes = kInitialReadSize;

    enum class TPath { Batched, Plain };

    struct TFailure {
        std::size_t cell = 0;  // in the order the cells were added
        int error = 0;         // the errno when the file could not be read, else 0
        std::string message;   // as TBitmap::LoadFromFile throws it
    };

    // Reads through the machine's own paths; on the desktop through a picture store, which
    // reads only the files that may have changed since their last read.
    TPictureBatch();
    // Reads every file of every pass through the machine's own paths, choosing between them
    // by their cost.
    struct TEveryFile {};
    explicit TPictureBatch(TEveryFile);
    // Reads every round through reader, which stays the caller's.
    explicit TPictureBatch(TFileReader& reader);
    ~TPictureBatch();
    TPictureBatch(const TPictureBatch&) = delete;
    TPictureBatch& operator=(const TPictureBatch&) = delete;

    // Adds the next cell: its picture file's name and its picture's bottom-left corner; with
    // needed, only what lands there must be drawn (the rest may be left as it was).
    void Add(std::string_view fileName, int left, int bottom);
    void Add(std::string_view fileName, int left, int bottom, const TRect& needed);
    // Draws the cells added since the last call into target, then forgets them.
    std::optional<TFailure> Draw(TBitmap& target);

    // Whether io_uring can read here; and the path the last pass read by.
    bool CanBatch() const;
    TPath LastPath() const;
    // Where the last Draw put cell's picture (empty when it has no pixels); for the cells it drew.
    TRect PlaceOf(std::size_t cell) const;

private:
    struct TSlot;
    class TChooser;
    class TBatched;
    class TPlain;
    enum class TOutcome { Drawn, Restart };

    TOutcome DrawTogether(TBitmap& target, std::size_t count, std::optional<TFailure>& failure);
    void DrawOneByOne(TBitmap& target, std::size_t count, std::optional<TFailure>& failure);
    void LoadAlone(TSlot& slot, const TRect& clip);
    void PlanHeads(std::size_t count);
    std::size_t CheckInOrder(std::size_t count, std::optional<TFailure>& failure);
    bool ReadWhole(std::size_t count, std::size_t& end, std::optional<TFailure>& failure);
    void FindVisible(TBitmap& target, std::size_t end);
    bool DrawInRounds(TBitmap& target, std::size_t end);
    void DrawSlot(TBitmap& target, TSlot& slot);
    void KeepWithinBudget(std::size_t drawn, std::size_t end);
    void ReadRound(std::span<TSlot> slots, const std::vector<std::size_t>& picked);
    void Read(std::span<TBatchFile> files);
    TFileReader& Reader();

    // What the last read of a file that a slot has since left for another needed first: the
    // whole file, or its headers and the bytes [from, to); for the slot that takes it next.
    struct TPlan {
        bool whole = false, part = false;
        std::size_t head = 0, from = 0, to = 0;
    };
    std::unordered_map<std::string, TPlan> plans_;
    std::vector<TSlot> slots_;
    std::size_t count_ = 0;
    std::vector<TBatchFile> round_;  // the files of one round, swapped in from their slots
    std::vector<std::size_t> picked_;
    TFileReader* injected_ = nullptr;
    std::unique_ptr<TBatched> batched_;
    std::unique_ptr<TPlain> plain_;
    std::unique_ptr<TChooser> chooser_;
    TPath lastPath_ = TPath::Plain;
#ifndef __EMSCRIPTEN__
    std::unique_ptr<TPictureStore> store_;
#endif
};

}  // namespace toolkit
