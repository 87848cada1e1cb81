// The sample world: its map layout, the catalogue of tiles it needs and all its files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "art.h"
#include "bmp_writer.h"

namespace sample_world {

constexpr int kMapSize = 11;

// One catalogue entry and its picture.
struct Tile {
    std::string name;               // line 1
    std::string description;        // line 2
    std::string file;               // line 3, below graphic/
    int cost = 1;                   // line 4: how hard the ground is to cross
    std::string passage;            // line 5
    BmpForm form = BmpForm::Rgb24;  // line 6 names it
    art::Sprite sprite{art::kCell, art::kCell};
};

struct World {
    std::vector<Tile> catalogue;
    std::array<std::array<int, kMapSize>, kMapSize> map{};  // map[column][row]: catalogue entry
    art::Sprite knight{art::kCell, art::kCell};
    BmpForm knightForm = BmpForm::Pal8;
};

struct File {
    std::string path;  // relative to the world folder, "/" separated
    std::vector<std::uint8_t> bytes;
};

// every24Bit: write every picture as 24-bit bottom-up instead of the mixed forms.
World Make(bool every24Bit);
std::vector<File> Files(const World& world);

// The whole map drawn as the game draws it, tile pictures stacked row by row from the top,
// with the knight at the given world position: what the game shows, 704 x 704 pixels.
RgbImage Render(const World& world, int knightX, int knightY);

}  // namespace sample_world
