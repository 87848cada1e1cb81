// The sample world's pictures, painted in art pixels (see art.h).
//
// A picture taller than a tile reaches up over the lower part of the cell above and covers
// it, since tiles are opaque. Such painters therefore take the picture of the cell above and
// start from its lower rows, so what shows around a crown or a roof is that cell's ground.
#pragma once

#include <array>

#include "art.h"

namespace tiles {

// Sides of a cell that a river or a road leaves through.
enum Side : int { kNorth = 1, kEast = 2, kSouth = 4, kWest = 8 };

enum class TreeKind { Oak, Pine };

// Castle wall ends that close with a pillar.
enum WallEnd : int { kWallEndLeft = 1, kWallEndRight = 2 };

constexpr int kGrassVariants = 4;
constexpr int kFlowerVariants = 2;
constexpr int kRockVariants = 2;

art::Sprite Grass(int variant);
art::Sprite Flowers(int variant);
// Which of the cells around, [row][column] with the sand's own cell in the middle, are sand
// too; off the map counts as sand. Towards the others the sand frays into grass, along a
// wavy line that follows the map, so the cell's place (column, row) is needed as well.
using Around = std::array<std::array<bool, 3>, 3>;
int AroundKey(const Around& sandAround);  // a number for the pattern, 0 to 511
art::Sprite Sand(const Around& sandAround, int column, int row);
art::Sprite River(int links);
art::Sprite Road(int links);
// A bridge carrying a west-east road over a north-south river.
art::Sprite Bridge();
art::Sprite Rocks(int variant);

// 32 x 48 art pixels: the crown rises over the cell above.
art::Sprite Tree(TreeKind kind, const art::Sprite& above);
// 32 x 64: the roof covers the whole cell above. The gate opens to the south.
art::Sprite Tower(const art::Sprite& above);
// 32 x 48: a stretch of curtain wall, as the tower has on both sides.
art::Sprite Wall(int ends, const art::Sprite& above);

// 32 x 32 on magenta, which is its bottom-left pixel.
art::Sprite Knight();

}  // namespace tiles
