// The game's icon: the sample world's knight, enlarged pixel-sharp, on a transparent ground.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "bmp_writer.h"

namespace icons {

// The sizes the desktop's icon theme gets, in pixels each way.
constexpr std::array<int, 3> kSizes{48, 64, 256};

// size x size pixels, 0xAARRGGBB, alpha 0 where the knight's background shows. The knight is
// enlarged by the largest whole factor at which it fits, so every art pixel stays a square.
RgbImage Icon(int size);

// The icon's file name below the icons folder, e.g. "quarnby-48.png".
std::string FileName(int size);

}  // namespace icons
