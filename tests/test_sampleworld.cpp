// The sample world in world/: it loads without an error, its pictures keep the rules the
// frame relies on, and its first frame covers the whole back buffer with the knight drawn
// transparently.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "testing/headless_game.h"

using namespace test_support;

namespace {

constexpr TColor kKnightBackground = 0xFF00FF;

struct SampleWorldTest : ::testing::Test, HeadlessGame {
    void SetUp() override {
        world.CopyFrom(std::filesystem::path(QUARNBY_SOURCE_DIR) / "world");
        Start();
    }
};

TEST_F(SampleWorldTest, LoadsWithoutAnErrorAndFillsEveryMapCell) {
    ASSERT_TRUE(system.boxes.empty()) << system.boxes[0].text;
    for (int column = 0; column < kMapSize; ++column)
        for (int row = 0; row < kMapSize; ++row)
            EXPECT_FALSE(Form1->Map[column][row].Pictures[0].empty()) << "cell " << column << ", " << row;
    ASSERT_TRUE(Form1->Knight && Form1->Buffer);
    EXPECT_EQ(Form1->Knight->Width(), 64);
    EXPECT_EQ(Form1->Knight->Height(), 64);
    EXPECT_EQ(Form1->Knight->TransparentColor(), kKnightBackground);
}

// Tiles are drawn bottom-aligned in 64-pixel columns: a picture that is not 64 wide or is
// lower than 64 would leave earlier frames' pixels showing.
TEST_F(SampleWorldTest, EveryTilePictureIsSixtyFourWideAndAtLeastSixtyFourHigh) {
    std::set<std::string> pictures;
    for (const auto& column : Form1->Map)
        for (const TTitle& cell : column) pictures.insert(cell.Pictures[0].Str());
    for (const std::string& name : pictures) {
        TBitmap picture;
        ASSERT_NO_THROW(picture.LoadFromFile("graphic/" + name)) << name;
        EXPECT_EQ(picture.Width(), 64) << name;
        EXPECT_GE(picture.Height(), 64) << name;
    }
}

TEST_F(SampleWorldTest, FirstFrameCoversTheWholeBufferAndLeavesOutTheKnightsBackground) {
    ASSERT_TRUE(system.boxes.empty()) << system.boxes[0].text;
    Form1->DXTimerTimer(nullptr, 1);
    ASSERT_TRUE(system.boxes.empty()) << system.boxes[0].text;
    EXPECT_FALSE(app->Terminated());

    TBitmap& buffer = *Form1->Buffer;
    ASSERT_EQ(buffer.Width(), 640);
    ASSERT_EQ(buffer.Height(), 480);
    int white = 0, background = 0;
    std::set<TColor> colours;
    for (int y = 0; y < buffer.Height(); ++y)
        for (int x = 0; x < buffer.Width(); ++x) {
            const TColor c = buffer.Scanline(y)[x] & 0xFFFFFF;
            white += c == clWhite;  // the colour the buffer starts with
            background += c == kKnightBackground;
            colours.insert(c);
        }
    EXPECT_EQ(white, 0);
    EXPECT_EQ(background, 0);
    EXPECT_GT(colours.size(), 20u);  // a picture, not a fill
}

}  // namespace
