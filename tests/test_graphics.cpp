// Canvas filling and bitmap drawing: clipping at every edge and transparency.
#include <gtest/gtest.h>

#include <climits>

#include "support.h"
#include "toolkit/graphics.h"

using namespace toolkit;  // the toolkit's helpers under test

namespace {

// A 4 x 3 picture whose pixels name their own position: 0x0100 * x + y + 1.
void FillNumbered(TBitmap& bitmap) {
    // Pixel (3, 2) holds 0x303. The added 1 keeps pixel (0, 0) from being 0, and no value equals
    // clWhite, the colour of an untouched target.
    bitmap.SetSize(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) bitmap.Scanline(y)[x] = std::uint32_t(0x100 * x + y + 1);
}

struct DrawCase {
    int x, y;
    TRect covered;  // target pixels that take the picture's pixels
};

TEST(Canvas, DrawIsClippedAtEveryEdge) {
    // The picture is 4 x 3 and the target 10 x 8. Drawn at (-2, -1) it spans columns -2 to 1 and
    // rows -1 to 1, which leaves the target's top left 2 x 2. At INT_MAX, adding the width to x
    // would overflow an int, so clipping has to avoid that sum.
    const DrawCase cases[] = {
        {1, 1, {1, 1, 5, 4}},         // inside
        {-2, -1, {0, 0, 2, 2}},       // left and top cut
        {8, 6, {8, 6, 10, 8}},        // right and bottom cut
        {-4, 0, {}}, {10, 0, {}},     // wholly left, wholly right
        {0, -3, {}}, {0, 8, {}},      // wholly above, wholly below
        {INT_MAX, INT_MAX, {}},       // far away: no overflow
        {INT_MIN, INT_MIN, {}},
    };
    TBitmap picture;
    FillNumbered(picture);
    for (const auto& c : cases) {
        // A new target for each case starts out white, so pixels from an earlier draw cannot hide
        // a mistake.
        TBitmap target;
        target.SetSize(10, 8);
        target.Canvas().Draw(c.x, c.y, picture);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x) {
                // Right and Bottom are exclusive, so an empty rectangle covers no pixel.
                const bool inside = x >= c.covered.Left && x < c.covered.Right && y >= c.covered.Top &&
                                    y < c.covered.Bottom;
                // For the draw at (-2, -1), target pixel (0, 0) must show picture pixel (2, 1),
                // which is 0x202. The subtraction runs only for covered pixels, so the INT_MIN
                // case does not overflow here.
                const std::uint32_t expected =
                    inside ? std::uint32_t(0x100 * (x - c.x) + (y - c.y) + 1) : clWhite;
                ASSERT_EQ(target.Scanline(y)[x], expected) << "at " << c.x << "," << c.y << " pixel " << x << "," << y;
            }
    }
}

TEST(Canvas, TransparentDrawLeavesOutTheBottomLeftColour) {
    TBitmap picture;
    picture.SetSize(3, 2);
    const std::uint32_t key = 0xFF00FF;
    // The key stands at the bottom left but not at the top left, so taking the colour from the
    // wrong corner would fail. It also occurs in both rows, to show that every match is left out.
    const std::uint32_t rows[2][3] = {{0x111111, key, 0x222222}, {key, 0x333333, key}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) picture.Scanline(y)[x] = rows[y][x];
    picture.Transparent = true;
    EXPECT_EQ(picture.TransparentColor(), key);

    TBitmap target;
    target.SetSize(3, 2);
    // A background found neither in the picture nor in a new bitmap shows which pixels the draw
    // left alone.
    target.Canvas().Brush.Color = 0x0000AA;
    target.Canvas().FillRect({0, 0, 3, 2});
    target.Canvas().Draw(0, 0, picture);
    EXPECT_EQ(target.Scanline(0)[0], 0x111111u);
    EXPECT_EQ(target.Scanline(0)[1], 0x0000AAu);
    EXPECT_EQ(target.Scanline(0)[2], 0x222222u);
    EXPECT_EQ(target.Scanline(1)[0], 0x0000AAu);
    EXPECT_EQ(target.Scanline(1)[1], 0x333333u);

    // Drawn over the same target, where this pixel still holds the background, so finding the key
    // there proves that it was copied.
    picture.Transparent = false;
    target.Canvas().Draw(0, 0, picture);
    EXPECT_EQ(target.Scanline(0)[1], key) << "opaque drawing copies every pixel";
}

TEST(Bitmap, NewSizeIsWhiteAndAnEmptyPictureDrawsNothing) {
    TBitmap target;
    target.SetSize(5, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(target.Scanline(y)[x], clWhite);
    TBitmap empty;
    EXPECT_TRUE(empty.Empty());
    empty.Transparent = true;
    // Black replaces the initial white, so a draw that wrongly painted white would show.
    target.Canvas().Brush.Color = 0;
    target.Canvas().FillRect({0, 0, 5, 5});
    target.Canvas().Draw(0, 0, empty);
    EXPECT_EQ(target.Scanline(0)[0], 0u);
}

TEST(Canvas, FillRectIsClipped) {
    TBitmap target;
    target.SetSize(4, 4);
    target.Canvas().Brush.Color = 0x010203;
    // Only rows 2 and 3 lie inside the target, and they are filled across its full width. Row 1
    // proves that the top edge is kept.
    target.Canvas().FillRect({-10, 2, 100, 100});
    EXPECT_EQ(target.Scanline(1)[0], clWhite);
    EXPECT_EQ(target.Scanline(2)[0], 0x010203u);
    EXPECT_EQ(target.Scanline(3)[3], 0x010203u);
}

TEST(Bitmap, FailedLoadKeepsThePicture) {
    TempWorld world;
    world.Write("bad.bmp", std::string("XX not a bitmap at all, not at all"));
    TBitmap picture;
    // Reading the last pixel after the failed load shows that the size and the pixel storage both
    // survived.
    picture.SetSize(64, 64);
    EXPECT_THROW(picture.LoadFromFile("bad.bmp"), std::exception);
    EXPECT_EQ(picture.Width(), 64);
    EXPECT_EQ(picture.Scanline(63)[63], clWhite);
    try {
        picture.LoadFromFile("missing.bmp");
        FAIL();
    } catch (const std::exception& e) {
        // The message carries the name just as it was passed, not a full path.
        EXPECT_STREQ(e.what(), "Cannot open file missing.bmp");
    }
}

}  // namespace

namespace {

// pal1bg.bmp has a blue and green palette: white is in no pixel, yet it is the key.
TEST(Bitmap, AOneBitPictureTakesWhiteAsItsTransparentColour) {
    TBitmap picture;
    picture.LoadFromFile(QUARNBY_TEST_DATA "/bmpsuite/g/pal1bg.bmp");
    EXPECT_EQ(picture.TransparentColor(), clWhite);
    // The bottom left pixel is not white, so the key cannot have come from there as it does for
    // deeper pictures.
    EXPECT_NE(picture.Scanline(picture.Height() - 1)[0], clWhite);
    // Loading into the same bitmap checks that the key follows the new picture and white does not
    // linger from the one-bit one.
    picture.LoadFromFile(QUARNBY_TEST_DATA "/bmpsuite/g/pal8.bmp");
    EXPECT_EQ(picture.TransparentColor(), picture.Scanline(picture.Height() - 1)[0]);
}

}  // namespace
