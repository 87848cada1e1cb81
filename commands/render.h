// A picture of the whole map, drawn by the tile pass's own rules, for map makers.
#pragma once

#include <cstdint>
#include <ostream>
#include <set>
#include <stdexcept>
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
// is drawn and the picture is left empty: 1. With worldFiles, the names of the world's files
// that were read or tried (the data files, the knight, every cell's picture) are added to it.
int DrawWorldMap(TBitmap& picture, std::ostream& err, std::string_view folder = {},
                 std::set<std::string>* worldFiles = nullptr);

// An output file that is not to be written over; the text says why.
class TOutputRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Draws the map as DrawWorldMap does and writes it to fileName as a PNG file, each pixel
// as scale x scale pixels (1 to 8). Returns 0 when every cell drew and the file was written,
// 1 when a cell failed; nothing is written when the data files cannot be read (1). The file
// is written anew beside fileName and renamed over it once complete, so a failed write leaves
// the earlier file as it was. Throws TOutputRefused, before anything is drawn, when fileName
// is there and is not a plain file holding a PNG picture, or is inside the world's folder (the
// current one), whatever it holds; throws
// std::runtime_error when the file cannot be written. Messages name the file as shownName
// (fileName when empty).
// How the complete file is put in place of fileName: std::rename, or a test's double.
using TRename = int (*)(const char* from, const char* to);
int RenderWorld(const std::string& fileName, int scale, std::ostream& err, std::string_view folder = {},
                std::string_view shownName = {}, TRename rename = nullptr);

}  // namespace commands
