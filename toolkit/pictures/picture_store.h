// Drawing a pass's pictures from what is held of them, reading only the files that may have
// changed since they were read: the same pixels and failures as reading every file.
//
// Takes:   cells in drawing order as TPictureBatch takes them.
// Gives:   what TPictureBatch reading every file gives: the target drawn, or the first cell
//          whose picture cannot be loaded, the cells before it drawn.
// Holds:   for each cell, the decoded pixels of the part of its picture that shows in the
//          target and that no later cell covers, at most kMostHeldBytes in all; a cell beyond
//          that, or whose file cannot be trusted between reads, is read in every pass.
// Reads:   the cells whose files TFileWatch cannot show unchanged, through a picture batch
//          (io_uring for rounds of many files where it works, else each file on its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "toolkit/files/batch_read.h"
#include "toolkit/files/file_watch.h"
#include "toolkit/pictures/picture_batch.h"
#include "toolkit/pictures/picture_parts.h"

class TBitmap;

namespace toolkit {

class TPictureStore {
public:
    static constexpr std::size_t kMostHeldBytes = std::size_t{64} << 20;
    // A round of at least this many files is read through io_uring where it works.
    static constexpr std::size_t kManyFiles = 16;

    // How the files that must be read are read: by the size of the round, or by the picture
    // batch's timing of both ways.
    enum class TMissReads { ByRoundSize, Timed };

    explicit TPictureStore(TWatchSystem& system = RealWatchSystem(), TMissReads reads = TMissReads::ByRoundSize);
    ~TPictureStore();
    TPictureStore(const TPictureStore&) = delete;
    TPictureStore& operator=(const TPictureStore&) = delete;

    void Add(std::string_view fileName, int left, int bottom);
    std::optional<TPictureBatch::TFailure> Draw(TBitmap& target);

    // What the last pass did: its cells, those drawn from what was held, and those read.
    struct TPassCounts {
        std::size_t cells = 0, fromHeld = 0, read = 0;
    };
    const TPassCounts& LastPass() const { return counts_; }
    std::size_t HeldBytes() const { return heldBytes_; }
    bool CanBatch() const;
    TPictureBatch::TPath LastPath() const;

private:
    struct TCell;
    class TRoundReader;

    TFileWatch::TId IdOf(std::string_view fileName);
    std::optional<TPictureBatch::TFailure> DrawPass(TBitmap& target, std::size_t count, bool everyCell);
    void FindOwned(std::size_t count, const TRect& clip);
    void Keep(TBitmap& target, TCell& cell, std::size_t index);
    void DrawHeld(TBitmap& target, const TCell& cell) const;
    void Release(TCell& cell);

    TFileWatch watch_;
    std::unique_ptr<TRoundReader> reader_;
    std::unique_ptr<TPictureBatch> misses_;
    std::vector<TCell> cells_;
    std::size_t count_ = 0;
    std::unordered_map<std::string, TFileWatch::TId> ids_;
    std::vector<std::uint64_t> readInPass_;     // by file: the last pass that reads it
    std::vector<std::uint64_t> trackedInPass_;  // by file: the last pass that watched it for its read
    std::vector<std::size_t> missed_;           // this pass's cells read, in order
    // The layout the owned parts were found for: each cell's picture's place, and the target.
    std::vector<TRect> places_;
    std::vector<TParts> owned_;
    std::vector<bool> exact_;  // owned_ is all the cell owns, no more
    TRect clip_;
    std::uint64_t layout_ = 0;  // counts the layouts found
    std::uint64_t pass_ = 0;
    std::size_t heldBytes_ = 0;
    TPassCounts counts_;
};

}  // namespace toolkit
