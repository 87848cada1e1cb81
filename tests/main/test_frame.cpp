// Composing frames: the tile pass, the knight over it, the buffer into the window, and the
// failure path.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "testing/bmp_builder.h"
#include "testing/headless_game.h"
#include "testing/in_child_process.h"
#include "testing/sanitizers.h"

using namespace test_support;

namespace {

constexpr std::uint32_t kBase = 0x30A030;     // the picture every cell starts with
constexpr std::uint32_t kEarlier = 0x123456;  // what an earlier frame left in the buffer
constexpr std::uint32_t kKey = 0xFF00FF;      // the knight's background, left out when drawn
constexpr std::uint32_t kBody = 0x2040C0;

// The knight: key colour around a body square; its top-left 4 x 4 pixels name their position.
std::uint32_t KnightPixel(int x, int y) {
    if (x < 4 && y < 4) return std::uint32_t(0xAA0000 + 0x100 * x + y);
    if (x >= 16 && x < 48 && y >= 16 && y < 48) return kBody;
    return kKey;
}

struct FrameTest : ::testing::Test, HeadlessGame {
    void SetUp() override {
        world.Write("Item.db", CrLf({"Grass", "", "base.bmp", "0", "", ""}));
        std::string map;
        for (int r = 0; r < kMapSize; ++r) map += "000 000 000 000 000 000 000 000 000 000 000\r\n";
        world.Write("World.map", map);
        world.Write("graphic/base.bmp", SolidBmp24(64, 64, kBase));
        world.Write("graphic/knight.bmp", MakeBmp24(64, 64, KnightPixel));
        Start();
        ASSERT_TRUE(system.boxes.empty()) << system.boxes[0].text;
        Form1->KnightX = 5000;  // out of sight unless a test places it
    }

    // Puts a picture of its own into one cell.
    void Picture(int column, int row, const std::string& name, const std::vector<std::uint8_t>& bmp) {
        world.Write("graphic/" + name, bmp);
        Form1->Map[column][row].Pictures[0] = name;
    }

    // Paints the whole buffer as an earlier frame might have left it. The brush goes back to
    // what it was, so that a pass that wrongly filled the buffer with it would show.
    void FillBuffer(std::uint32_t colour) {
        TBrush& brush = Form1->Buffer->Canvas().Brush;
        const TColor before = std::exchange(brush.Color, colour);
        Form1->Buffer->Canvas().FillRect({0, 0, 640, 480});
        brush.Color = before;
    }

    void Frame() { Form1->DXTimerTimer(&Form1->DXTimer, 1); }
    std::uint32_t At(int x, int y) { return Form1->Buffer->Scanline(y)[x]; }
};

TEST_F(FrameTest, PicturesStandOnTheBottomEdgeOfTheirCells) {
    Picture(0, 0, "red.bmp", SolidBmp24(64, 64, 0xFF0000));
    Picture(0, 1, "tall.bmp", SolidBmp24(64, 96, 0x00FF00));   // rises over the row above
    Picture(2, 3, "short.bmp", SolidBmp24(64, 32, 0x0000FF));  // leaves the top of its cell
    FillBuffer(kEarlier);
    Frame();
    EXPECT_EQ(At(0, 0), 0xFF0000u);
    EXPECT_EQ(At(63, 31), 0xFF0000u);
    EXPECT_EQ(At(0, 32), 0x00FF00u);
    EXPECT_EQ(At(63, 127), 0x00FF00u);
    EXPECT_EQ(At(0, 128), kBase);
    EXPECT_EQ(At(128, 223), kEarlier);
    EXPECT_EQ(At(128, 224), 0x0000FFu);
    EXPECT_EQ(At(191, 255), 0x0000FFu);
    EXPECT_EQ(At(192, 255), kBase);
    EXPECT_EQ(At(639, 479), kBase);
}

TEST_F(FrameTest, AWidePictureLiesUnderTheNextColumn) {
    Picture(0, 0, "wide.bmp", SolidBmp24(96, 64, 0xFF0000));
    Picture(1, 0, "empty.bmp", {});  // draws nothing: the wide picture shows through
    Picture(0, 1, "wide.bmp", SolidBmp24(96, 64, 0xFF0000));
    FillBuffer(kEarlier);
    Frame();
    EXPECT_EQ(At(95, 10), 0xFF0000u);
    EXPECT_EQ(At(96, 10), kEarlier);
    EXPECT_EQ(At(64, 70), kBase) << "column 1 covers the overhang of column 0";
}

TEST_F(FrameTest, TheViewStartsAtTheScrollPosition) {
    Picture(1, 2, "red.bmp", SolidBmp24(64, 64, 0xFF0000));
    Form1->ScrollX = 1;
    Form1->ScrollY = 2;
    Frame();
    EXPECT_EQ(At(0, 0), 0xFF0000u);
    EXPECT_EQ(At(63, 63), 0xFF0000u);
    EXPECT_EQ(At(64, 0), kBase);
}

TEST_F(FrameTest, PixelsNothingCoversKeepAnEarlierFrame) {
    Picture(10, 0, "red.bmp", SolidBmp24(64, 64, 0xFF0000));
    Form1->ScrollX = 10;
    FillBuffer(kEarlier);
    Frame();
    EXPECT_EQ(At(0, 0), 0xFF0000u);
    EXPECT_EQ(At(0, 64), kBase);
    EXPECT_EQ(At(63, 479), kBase);
    EXPECT_EQ(At(64, 0), kEarlier);
    EXPECT_EQ(At(639, 479), kEarlier);
}

TEST_F(FrameTest, TheKnightIsDrawnTransparentlyAndClipped) {
    Form1->KnightX = 64 + 62;  // world (126, 126) at scroll (1, 1): screen (62, 62)
    Form1->KnightY = 64 + 62;
    Form1->ScrollX = 1;
    Form1->ScrollY = 1;
    Frame();
    EXPECT_EQ(At(62, 62), KnightPixel(0, 0));
    EXPECT_EQ(At(62 + 20, 62 + 20), kBody);
    EXPECT_EQ(At(62 + 10, 62 + 10), kBase) << "the key colour leaves the map visible";

    Form1->KnightX = -2;
    Form1->KnightY = -2;
    Form1->ScrollX = 0;
    Form1->ScrollY = 0;
    Frame();
    EXPECT_EQ(At(0, 0), KnightPixel(2, 2));
    EXPECT_EQ(At(1, 1), KnightPixel(3, 3));
    EXPECT_EQ(At(14, 14), kBody);
}

TEST_F(FrameTest, TheBufferIsCopiedToTheWindow) {
    system.clientSize = {700, 500};
    Frame();
    app->HandleMessage();  // the loop puts the frame on screen
    EXPECT_EQ(system.Pixel(0, 0), kBase);
    EXPECT_EQ(system.Pixel(639, 479), kBase);
    ASSERT_FALSE(system.presented.empty());
    EXPECT_EQ(system.presented.back(), (TRect{0, 0, 640, 480}));
}

TEST_F(FrameTest, APictureChangedOnDiskShowsInTheNextFrame) {
    Frame();
    EXPECT_EQ(At(300, 300), kBase);
    world.Write("graphic/base.bmp", SolidBmp24(64, 64, 0x0000FF));
    Frame();
    EXPECT_EQ(At(300, 300), 0x0000FFu);
}

TEST_F(FrameTest, OnlyPicturesTheViewDrawsAreLoaded) {
    Picture(0, 0, "gone.bmp", SolidBmp24(64, 64, 0xFF0000));
    world.Remove("graphic/gone.bmp");
    Form1->ScrollX = 1;
    Frame();
    Form1->ScrollX = 0;
    Form1->ScrollY = 1;
    Frame();
    EXPECT_TRUE(system.boxes.empty()) << "cells left of or above the view are not loaded";
    EXPECT_FALSE(app->Terminated());
}

// Each way a cell's picture can fail, whether the cell lands inside the buffer or not.
TEST_F(FrameTest, AFailingCellShowsTheMessageAndClosesTheWindow) {
    struct Case {
        int column, row;
        std::string name;
        std::vector<std::uint8_t> bytes;
        bool write;
    };
    const Case cases[] = {
        {3, 3, "missing.bmp", {}, false},
        {10, 10, "missing.bmp", {}, false},  // drawn wholly outside the buffer, still loaded
        {5, 5, "", {}, false},               // an empty name names the directory
        {4, 4, "text.bmp", {'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p', ' ', 'f', 'i', 'l', 'e', '!'}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " at " + std::to_string(c.column) + "," + std::to_string(c.row));
        Restart();
        if (c.write) world.Write("graphic/" + c.name, c.bytes);
        Form1->Map[c.column][c.row].Pictures[0] = c.name;
        Form1->DXTimerTimer(nullptr, 1);
        ASSERT_EQ(system.boxes.size(), 1u);
        EXPECT_EQ(system.boxes[0].text, "Fel i programet!");
        EXPECT_EQ(system.boxes[0].caption, "Quarnby");
        EXPECT_EQ(system.boxes[0].icon, toolkit::TMessageIcon::NoIcon);
        EXPECT_TRUE(app->Terminated());
    }
}

TEST_F(FrameTest, OneMessageHoweverManyTicksAndTheFrameStillEnds) {
    world.Remove("graphic/base.bmp");
    system.events.clear();
    system.eventCallsLeft = 20;  // the first idle step ends it; a loop that runs on fails
    app->Run();
    ASSERT_EQ(system.boxes.size(), 1u);
    EXPECT_EQ(system.boxes[0].text, "Fel i programet!");
    // After the message the rest of the frame runs: the buffer still reaches the window.
    const auto box = std::find(system.log.begin(), system.log.end(), "box");
    EXPECT_NE(std::find(box, system.log.end(), "present"), system.log.end());
}

TEST_F(FrameTest, AnEmptyMapFailsTheFirstFrame) {
    world.Write("World.map", std::string());
    Restart();
    ASSERT_TRUE(system.boxes.empty());
    Form1->DXTimerTimer(nullptr, 1);
    ASSERT_EQ(system.boxes.size(), 1u);
    EXPECT_EQ(system.boxes[0].text, "Fel i programet!");
}

TEST_F(FrameTest, NothingIsDrawnWhenLoadingFailedBeforeTheBuffer) {
    world.Remove("graphic/knight.bmp");
    Restart();
    ASSERT_EQ(system.boxes.size(), 1u);
    ASSERT_EQ(Form1->Buffer, nullptr);
    system.events = {{toolkit::TSystemEvent::Kind::Damage, {}}};
    app->HandleMessage();  // the repaint fills the window colour
    app->HandleMessage();  // a tick draws nothing
    EXPECT_EQ(system.boxes.size(), 1u);
    EXPECT_EQ(system.Pixel(0, 0), clBtnFace);
    EXPECT_EQ(system.Pixel(639, 479), clBtnFace);
}

// Memory running out anywhere in the start or the first frames (an address-space limit raised
// in steps from what the process has mapped, each run in a child process of its own, until the
// game runs without a box) ends in a box or an error line, never in a crash: whatever failed
// to be made is not drawn with.
TEST_F(FrameTest, MemoryRunningOutAtTheStartNeverCrashes) {
    if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer maps more than the limit allows";
    app.reset();
    constexpr std::size_t kStep = 64 * 1024, kMost = std::size_t{64} << 20;
    std::size_t extra = 0;
    for (;; extra += kStep) {
        const ChildOutcome run = RunInChildProcess([&] {
            system = TestSystem{};
            system.events = {{toolkit::TSystemEvent::Kind::Activate}};
            int polls = 0;
            system.onPoll = [&](TestSystem& s) {
                if (++polls == 4) s.events.push_back({toolkit::TSystemEvent::Kind::CloseRequest});
            };
            if (!LimitAddressSpace(extra)) return 10;
            // As the program runs it: what escapes the game is an error line and status 1.
            const int status = RunGame(system, "Quarnby");
            return status == 0 && system.boxes.empty() ? 0 : 1;
        });
        ASSERT_NE(run.code, -1) << "the child died of a signal, " << extra / 1024 << " KiB to spare";
        ASSERT_TRUE(run.code == 0 || run.code == 1) << run.code;
        if (run.code == 0 || extra >= kMost) break;
    }
    EXPECT_GT(extra, 0u) << "no limit was low enough to be felt";
    EXPECT_LT(extra, kMost) << "the game never ran without a box";
}

}  // namespace
