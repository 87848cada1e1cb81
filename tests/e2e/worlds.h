// Fixture worlds for the end-to-end tests and the frames they should show.
#pragma once

#include <cstdint>
#include <string>

#include "image.h"
#include "program.h"
#include "testing/temp_world.h"

namespace e2e {

using test_support::TempWorld;

// Every cell of rows 0 to 8 has its own solid colour, so that each visible cell can be told
// apart; rows 9 and 10 are never on screen in these tests and share two pictures.
// The knight is a 64 x 64 picture: a yellow body on a magenta background that it leaves out.
struct ColourWorld {
    static constexpr int kTile = 64;
    static constexpr int kMapSize = 11;
    static constexpr int kBufferWidth = 640;
    static constexpr int kBufferHeight = 480;
    static constexpr std::uint32_t kKnightBody = 0xFFFF00;
    static constexpr std::uint32_t kKnightBackground = 0xFF00FF;
    // Whether a pixel of the knight picture belongs to its body, a 32 x 48 block.
    static bool InBody(int x, int y) { return x >= 16 && x < 48 && y >= 8 && y < 56; }

    static int Entry(int column, int row);
    static std::uint32_t EntryColour(int entry);
    static std::uint32_t CellColour(int column, int row) { return EntryColour(Entry(column, row)); }
    // Picture file name of a catalogue entry, below the graphic directory.
    static std::string Picture(int entry);

    // Writes Item.db, World.map, the tile pictures and graphic/knight.bmp into the folder.
    static void Write(const TempWorld& world);

    // The client area after a frame at scroll (scrollX, scrollY) with the knight's top-left
    // corner at (knightX, knightY) on screen: buffer at the top-left, window colour elsewhere.
    static Image Frame(int scrollX, int scrollY, int knightX, int knightY, int clientWidth = kClientWidth,
                       int clientHeight = kClientHeight);
};

}  // namespace e2e
