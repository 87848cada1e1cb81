// The icons committed in packaging/icons/ are what the generator makes, pixel for pixel and
// alpha included, and they show the knight's own pixels as whole squares.
#include <gtest/gtest.h>

#include <filesystem>

#include "icons.h"
#include "png/png_file.h"
#include "tiles.h"

namespace {

TEST(IconsTest, CommittedIconsEqualTheGeneratorsAndAreSquare) {
    for (const int size : icons::kSizes) {
        SCOPED_TRACE(size);
        const RgbImage made = icons::Icon(size);
        ASSERT_EQ(made.width, size);
        ASSERT_EQ(made.height, size);
        const std::filesystem::path file = std::filesystem::path(QUARNBY_ICONS_DIR) / icons::FileName(size);
        pngio::TPngImage committed;
        ASSERT_NO_THROW(committed = pngio::ReadPngWithAlpha(file.string()))
            << "run make_icons and commit packaging/icons/";
        ASSERT_EQ(committed.Width, size);
        ASSERT_EQ(committed.Height, size);
        EXPECT_TRUE(committed.Pixels == made.pixels) << file << " differs: run make_icons and commit it";
    }
}

// Every art pixel of the knight becomes a whole, fully opaque square of the same colour, and
// the background becomes fully transparent: no blended edge.
TEST(IconsTest, KnightPixelsBecomeOpaqueSquaresOnATransparentGround) {
    const art::Sprite knight = tiles::Knight();
    const std::uint32_t background = knight.Get(0, knight.Height() - 1);
    int figure = 0;
    for (int y = 0; y < knight.Height(); ++y)
        for (int x = 0; x < knight.Width(); ++x) figure += knight.Get(x, y) != background;
    for (const auto& [size, scale] : {std::pair{48, 1}, std::pair{64, 2}, std::pair{256, 8}}) {
        SCOPED_TRACE(size);
        const RgbImage icon = icons::Icon(size);
        int opaque = 0;
        for (const std::uint32_t p : icon.pixels) {
            const std::uint32_t alpha = p >> 24;
            EXPECT_TRUE(alpha == 0 || alpha == 0xFF);
            if (alpha == 0) {
                EXPECT_EQ(p, 0u);
            }
            opaque += alpha == 0xFF;
        }
        EXPECT_EQ(opaque, figure * scale * scale);
        EXPECT_EQ(icon.at(0, 0), 0u);
        EXPECT_EQ(icon.at(size - 1, size - 1), 0u);
    }
}

}  // namespace
