/*
 * Lays pictures out on a grid, draws them one by one into a target and compares two results pixel
 * by pixel.
 */
#include "testing/cell_pictures.h"

#include "toolkit/files/exceptions.h"
#include "toolkit/pictures/graphics.h"

namespace test_support {

namespace {
constexpr int kCellsInARow = 11;
constexpr int kCellSize = 64;
}  // namespace

int CellLeft(std::size_t cell) { return kCellSize * int(cell % kCellsInARow); }
// Cell 13 is column 2 of row 1: left 128, bottom 128.
int CellBottom(std::size_t cell) { return kCellSize * int(cell / kCellsInARow) + kCellSize; }

std::optional<std::size_t> DrawEachInTurn(const std::vector<std::string>& names, TBitmap& target) {
    TBitmap tile;
    for (std::size_t cell = 0; cell < names.size(); ++cell) {
        try {
            tile.LoadFromFile(names[cell]);
        } catch (const toolkit::Exception&) {
            return cell;
        }
        // Pictures stand on the cell's bottom edge, so one 96 high in cell 0 starts at -32.
        target.Canvas().Draw(CellLeft(cell), CellBottom(cell) - tile.Height(), tile);
    }
    return std::nullopt;
}

std::string FirstDifference(TBitmap& drawn, TBitmap& expected) {
    // The bounds are expected's, so drawn must be at least as large.
    for (int y = 0; y < expected.Height(); ++y)
        for (int x = 0; x < expected.Width(); ++x)
            if (drawn.Scanline(y)[x] != expected.Scanline(y)[x])
                return "at " + std::to_string(x) + "," + std::to_string(y);
    return {};
}

}  // namespace test_support
