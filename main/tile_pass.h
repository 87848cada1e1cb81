// The tile pass's reading and drawing: a frame's pictures read together, then loaded and
// drawn in the order the cells were given.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "toolkit/batch_read.h"
#include "toolkit/bmp.h"
#include "toolkit/graphics.h"

// Collects the cells of one pass, then reads all their files at once and draws them, each
// as DrawTile (main/main.h) draws one cell. Pixels that a later cell of the pass covers are neither decoded nor
// drawn, which changes nothing that can be seen: tiles are opaque and drawn in order.
// Kept from pass to pass, so that the reader and the buffers are made once.
class TTilePass {
public:
    // Adds the next cell: its picture file's name and the bottom-left corner of its cell.
    void Add(const std::string& fileName, int left, int bottom);
    // Reads, loads and draws the cells added since the last call, in order. When a cell's
    // picture cannot be read or loaded, draws the cells before it as they are drawn without
    // the cells from it on, and throws that cell's Exception ("Cannot open file NAME", or as
    // DecodeBmp). Memory stays bounded: no more than about kWindowBytes of files are held at
    // a time in buffers, twice that with the pictures loaded from them; the rest is read in
    // further batches.
    void Draw(TCanvas& canvas);
    // Whether the files are read through io_uring.
    bool Batched() const { return reader_.Batched(); }
    // Called, when set, just before a pass read at once reads the rows it lacks: lets a test
    // change a file between the two batches.
    std::function<void()> BeforeRowsRead;

    static constexpr std::size_t kWindowBytes = std::size_t{16} << 20;
    // How much of each file a pass read at once reads first: the headers and colour table of
    // any usual picture, and the whole of a 64-pixel tile.
    static constexpr std::size_t kHeadBytes = toolkit::kInitialReadSize;

private:
    struct Corner {
        int left;
        int bottom;
    };

    // What a slot holds of a plain picture read in part: where its rows lie in the file,
    // and the file's bytes [from, to) past its headers that are held (to is SIZE_MAX when
    // the file ends among them).
    struct Held {
        bool part = false;
        toolkit::TBmpRows rows{};
        std::size_t from = 0, to = 0;
    };
    // What to read of a slot's file in the next pass: its first head bytes, and the bytes
    // [from, to) that held the rows drawn in this one; or the whole file, as this one needed;
    // or else the head of kHeadBytes, which is all of a small file.
    struct Plan {
        bool part = false;
        bool whole = false;
        std::size_t head = 0, from = 0, to = 0;
        std::string name;  // the file it was made for
    };

    std::size_t SlotCount(std::size_t count) const;
    void Fill(std::size_t next, std::size_t end);
    bool Load(std::size_t cell, std::exception_ptr& failure, std::size_t rowsSkipped = 0);
    void DrawVisible(TCanvas& canvas, std::size_t cell, std::size_t end) const;
    void DrawInWindows(TCanvas& canvas, std::size_t count, std::size_t slots);
    bool DrawAtOnce(TCanvas& canvas, std::size_t count);
    void FollowFiles(std::size_t count);
    void TakeParts(std::size_t count);
    bool ReadVisibleRows(const TRect& clip, std::size_t end);
    bool LoadRows(std::size_t cell);
    void ReadSome(const std::vector<std::size_t>& slots);

    toolkit::TBatchReader reader_;
    // The cells added; their storage is kept from pass to pass.
    std::size_t count_ = 0;
    std::vector<std::string> names_;
    std::vector<Corner> corners_;
    // The window's slots: cell i of a pass in slot i mod their count.
    std::vector<toolkit::TBatchFile> files_;
    std::vector<std::unique_ptr<TBitmap>> pictures_;
    std::vector<TRect> places_;  // where each picture lies in the target; empty for no pixels
    // For a pass read at once: what each slot holds of a picture read in part, the bytes up
    // to its pixels as first read, and room to read some of the slots together.
    std::vector<Held> held_;
    std::vector<Plan> plans_;
    std::vector<Plan> lastPlans_;
    std::unordered_map<std::string, std::size_t> lastCells_;
    std::size_t heldBytes_ = 0;  // the bytes the last pass read at once held
    std::vector<std::vector<std::uint8_t>> heads_;
    std::vector<toolkit::TBatchFile> some_;
    std::vector<std::size_t> picked_;
};
