// Drawing a pass's cells the plain way, one picture loaded and drawn after another, for the
// tests that compare the tile pass, the picture batch and the picture store with it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class TBitmap;

namespace test_support {

// Where the picture of the cell-th cell stands, row by row from the top of an 11 x 11 map of
// 64-pixel cells: its left edge and the bottom edge it stands on.
int CellLeft(std::size_t cell);
int CellBottom(std::size_t cell);

// Loads each named file in turn and draws it at its cell, as loading each picture on its own
// would: the cells up to the first whose picture cannot be loaded, whose index it returns.
std::optional<std::size_t> DrawEachInTurn(const std::vector<std::string>& names, TBitmap& target);

// The first pixel, row by row, where two pictures of one size differ ("at X,Y"); "" when
// none does.
std::string FirstDifference(TBitmap& drawn, TBitmap& expected);

}  // namespace test_support
