// The tile pass's reading and drawing: a frame's pictures read together, then loaded and
// drawn in the order the cells were given.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/batch_read.h"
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

    static constexpr std::size_t kWindowBytes = std::size_t{16} << 20;

private:
    struct Corner {
        int left;
        int bottom;
    };

    std::size_t SlotCount(std::size_t count) const;
    void Fill(std::size_t next, std::size_t end);
    bool Load(std::size_t cell, std::exception_ptr& failure);
    void DrawVisible(TCanvas& canvas, std::size_t cell, std::size_t end) const;

    toolkit::TBatchReader reader_;
    // The cells added; their storage is kept from pass to pass.
    std::size_t count_ = 0;
    std::vector<std::string> names_;
    std::vector<Corner> corners_;
    // The window's slots: cell i of a pass in slot i mod their count.
    std::vector<toolkit::TBatchFile> files_;
    std::vector<std::unique_ptr<TBitmap>> pictures_;
    std::vector<TRect> places_;  // where each picture lies in the target; empty for no pixels
};
