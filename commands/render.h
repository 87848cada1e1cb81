// A picture of the whole map, drawn by the tile pass's own rules, for map makers.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

class TBitmap;

namespace commands {

constexpr int kMapPixels = 704;  // 11 cells of 64 pixels
// A cell whose picture fails: stripes of the first colour on the second.
constexpr std::uint32_t kHatchColour = 0xE00000, kHatchGround = 0xFFD8D8;

// Draws all 11 x 11 cells of the world in the current folder into picture, made 704 x 704
// and white first, row by row from the top as the tile pass draws them; no knight. A cell
// whose picture fails is hatched in red and reported on err in the check's form, folder in
// front of the file's name as CheckWorld puts it. Returns 0 when every cell drew, 1 when one
// did not. When Item.db or World.map cannot be read, the game's message goes to err, nothing
// is drawn and the picture is left empty: 1.
int DrawWorldMap(TBitmap& picture, std::ostream& err, std::string_view folder = {});

// Draws the map as DrawWorldMap does and writes it to fileName as a PNG file, each pixel
// as scale x scale pixels (1 to 8). Returns 0 when every cell drew and the file was written,
// 1 otherwise; nothing is written when the data files cannot be read.
int RenderWorld(const std::string& fileName, int scale, std::ostream& err, std::string_view folder = {});

}  // namespace commands
