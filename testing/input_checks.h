// The readers on arbitrary bytes: the BMP reader, the text-file reader with number conversion,
// and world loading followed by one frame. Shared by the fuzz targets and the regression tests.
// Each check returns an empty string when the input was handled well (read, or refused with
// Exception) and otherwise says what went wrong; any other exception passes through.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "testing/bmp_builder.h"
#include "testing/headless_game.h"

namespace test_support {

// The BMP reader either decodes a consistent image or throws Exception. Decoding reuses the
// target's storage, so a target holding another picture must end up the same. The lazy path
// agrees with it: a load checks as DecodeBmp does, and what is decoded later, region by region
// straight into a target or drawn opaque and transparent by a bitmap loaded from the bytes,
// matches DecodeBmp's pixels. scratch is a file the check may write, for the bitmaps.
std::string CheckBmp(std::span<const std::uint8_t> bytes, const std::filesystem::path& scratch);

// Reads the bytes as a data file, line by line, converting every line whole and every
// three-character map field of it.
std::string CheckTextFile(std::span<const std::uint8_t> bytes);

// The pictures of WorldCheck's folder, by name below graphic/: a valid knight and tiles of a
// cell's size, taller, wider and empty, and small ones of the forms whose load walks codes or
// bits (RLE4 and RLE8 with runs, literals, a delta and line ends; 1 and 4 bits per pixel).
std::vector<std::pair<std::string, BmpBytes>> WorldPictures();

// World loading and one frame, each input on a game of its own in one world folder, which is
// the current directory while the check lives and holds WorldPictures. Made once for many
// inputs, since a folder for each would halve the fuzzer's pace.
// The input is "Item.db", the two bytes 0xFF 0xFF, then "World.map"; without such a pair all
// of it is "Item.db" and the map is empty. The frame is left out when a picture name leaves
// the graphic folder, since it could then name a device or any other file.
class WorldCheck {
public:
    WorldCheck();
    std::string operator()(std::span<const std::uint8_t> input);

private:
    HeadlessGame game_;
};

}  // namespace test_support
