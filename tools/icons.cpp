/*
 * Makes a square icon from the knight picture. Icon finds the smallest box around the pixels that
 * differ from the background, picks a whole scale for it, and copies the enlarged box to the
 * middle of a clear image. The result carries alpha in the top byte, so it needs a writer that
 * keeps alpha.
 */
#include "icons.h"

#include <algorithm>
#include <stdexcept>

#include "tiles.h"

namespace icons {

namespace {

struct Box {
    int left, top, right, bottom;  // right and bottom excluded
};

Box Figure(const art::Sprite& knight, std::uint32_t background) {
    // Starts inside out, so that the first figure pixel sets all four edges.
    Box box{knight.Width(), knight.Height(), 0, 0};
    for (int y = 0; y < knight.Height(); ++y)
        for (int x = 0; x < knight.Width(); ++x)
            if (knight.Get(x, y) != background)
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                       std::max(box.bottom, y + 1)};
    return box;
}

}  // namespace

RgbImage Icon(int size) {
    const art::Sprite knight = tiles::Knight();
    const std::uint32_t background = knight.Get(0, knight.Height() - 1);  // as the game takes it
    const Box box = Figure(knight, background);
    const int width = box.right - box.left, height = box.bottom - box.top;
    // A figure of 20 x 30 in 64 pixels gives min(3, 2) = 2: it is drawn 40 x 60, with 12 pixels
    // free on the left and 2 above.
    const int scale = std::min(size / width, size / height);
    if (scale < 1) throw std::invalid_argument("an icon of " + std::to_string(size) + " pixels is too small");
    // Centred; an odd pixel left over goes to the right and the bottom.
    const int left = (size - width * scale) / 2, top = (size - height * scale) / 2;
    RgbImage icon(size, size, 0);  // transparent
    for (int y = 0; y < height * scale; ++y)
        for (int x = 0; x < width * scale; ++x) {
            const std::uint32_t c = knight.Get(box.left + x / scale, box.top + y / scale);
            if (c != background) icon.at(left + x, top + y) = 0xFF000000 | c;
        }
    return icon;
}

std::string FileName(int size) { return "quarnby-" + std::to_string(size) + ".png"; }

}  // namespace icons
