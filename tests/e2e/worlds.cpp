/*
 * Builds a test world whose cell colours tell map positions, and the frames expected from it.
 * Write stores item records, pictures and a map of entry numbers; Frame computes pixels without
 * reading them back, so both must keep to the same colours and body shape.
 */
#include "worlds.h"

#include <cstdio>
#include <vector>

#include "testing/bmp_builder.h"

namespace e2e {

using test_support::CrLf;
using test_support::MakeBmp24;
using test_support::SolidBmp24;

// Up to row 8 each cell has its own entry; from row 9 on a whole row shares one, so row 10 gives
// 100 in any column.
int ColourWorld::Entry(int column, int row) { return row < 9 ? row * kMapSize + column : 99 + (row - 9); }

// Column 3, row 2 gives 0x4C3860; the shared entries are greys, 99 being 0x404040 and 100 being
// 0x505050.
std::uint32_t ColourWorld::EntryColour(int entry) {
    if (entry >= 99) return 0x404040 + std::uint32_t(entry - 99) * 0x101010;
    const auto column = std::uint32_t(entry % kMapSize), row = std::uint32_t(entry / kMapSize);
    return ((0x10 + column * 0x14) << 16) | ((0x10 + row * 0x14) << 8) | 0x60;
}

std::string ColourWorld::Picture(int entry) { return "p" + std::to_string(entry) + ".bmp"; }

void ColourWorld::Write(const TempWorld& world) {
    std::vector<std::string> items;
    for (int entry = 0; entry <= 100; ++entry) {
        items.insert(items.end(), {"cell", "", Picture(entry), std::to_string(entry), "", ""});
        world.Write("graphic/" + Picture(entry), SolidBmp24(kTile, kTile, EntryColour(entry)));
    }
    world.Write("Item.db", CrLf(items));

    std::vector<std::string> rows;
    for (int row = 0; row < kMapSize; ++row) {
        std::string line;
        for (int column = 0; column < kMapSize; ++column) {
            char field[8];
            std::snprintf(field, sizeof field, "%03d", Entry(column, row));
            line += (column ? " " : "") + std::string(field);
        }
        rows.push_back(line);
    }
    world.Write("World.map", CrLf(rows));

    world.Write("graphic/knight.bmp",
                MakeBmp24(kTile, kTile, [](int x, int y) { return InBody(x, y) ? kKnightBody : kKnightBackground; }));
}

Image ColourWorld::Frame(int scrollX, int scrollY, int knightX, int knightY, int clientWidth, int clientHeight) {
    // Client area beyond the buffer keeps this colour.
    Image image = Image::Filled(clientWidth, clientHeight, kBtnFace);
    for (int y = 0; y < kBufferHeight; ++y) {
        for (int x = 0; x < kBufferWidth; ++x) {
            // The knight picture's background is expected to be transparent: outside the body the
            // cell shows.
            const bool knight = InBody(x - knightX, y - knightY);
            image.Set(x, y, knight ? kKnightBody : CellColour(scrollX + x / kTile, scrollY + y / kTile));
        }
    }
    return image;
}

}  // namespace e2e
