// Moving the knight with the arrow keys and scrolling the view a tile at a time.
#include <gtest/gtest.h>

#include "testing/bmp_builder.h"
#include "testing/headless_game.h"

using namespace test_support;
using namespace toolkit;  // the toolkit's helpers under test

namespace {

struct Step {
    Word key;
    int presses;
    int knightX, knightY, scrollX, scrollY;  // expected after the presses
};

struct MovementTest : ::testing::Test, HeadlessGame {
    void Start(TSize client) {
        world.Write("Item.db", CrLf({"Grass", "", "grass.bmp", "0", "", ""}));
        world.Write("World.map", std::string());
        world.Write("graphic/knight.bmp", SolidBmp24(64, 64, 0xFF00FF));
        system.clientSize = client;
        HeadlessGame::Start();
        ASSERT_TRUE(system.boxes.empty());
        Form1->DXTimer.Enabled = false;  // key handling only: no frames
    }

    void Play(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            for (int i = 0; i < step.presses; ++i) {
                system.Key(step.key);
                app->HandleMessage();
            }
            SCOPED_TRACE(::testing::Message() << "after " << step.presses << " x key " << step.key);
            EXPECT_EQ(Form1->KnightX, step.knightX);
            EXPECT_EQ(Form1->KnightY, step.knightY);
            EXPECT_EQ(Form1->ScrollX, step.scrollX);
            EXPECT_EQ(Form1->ScrollY, step.scrollY);
        }
    }
};

TEST_F(MovementTest, RightThenLeftAcrossTheWholeWidth) {
    Start({640, 480});
    Play({
        {VK_RIGHT, 22, 508, 208, 0, 0},
        {VK_RIGHT, 1, 518, 208, 1, 0},  // 518 > 512: one column, drawn at screen x 454
        {VK_RIGHT, 5, 568, 208, 1, 0},
        {VK_RIGHT, 1, 578, 208, 2, 0},  // screen 450
        {VK_RIGHT, 3, 578, 208, 2, 0},  // past the limit nothing changes
        {VK_LEFT, 32, 258, 208, 2, 0},
        {VK_LEFT, 1, 248, 208, 1, 0},
        {VK_LEFT, 5, 198, 208, 1, 0},
        {VK_LEFT, 1, 188, 208, 0, 0},
        {VK_LEFT, 7, 118, 208, 0, 0},
        {VK_LEFT, 1, 108, 208, 0, 0},  // near the edge at scroll 0: no scroll
        {VK_LEFT, 11, -2, 208, 0, 0},
        {VK_LEFT, 1, -2, 208, 0, 0},
    });
}

TEST_F(MovementTest, DownThenUpScrollsARowAtEachThreshold) {
    Start({640, 480});
    Play({
        {VK_DOWN, 14, 288, 348, 0, 0},
        {VK_DOWN, 1, 288, 358, 0, 1},
        {VK_DOWN, 6, 288, 418, 0, 2},
        {VK_DOWN, 7, 288, 488, 0, 3},
        {VK_DOWN, 6, 288, 548, 0, 4},
        {VK_DOWN, 3, 288, 578, 0, 4},
        {VK_DOWN, 1, 288, 578, 0, 4},
        {VK_UP, 19, 288, 388, 0, 4},
        {VK_UP, 1, 288, 378, 0, 3},  // screen 122 < 128: one row back
        {VK_UP, 5, 288, 328, 0, 3},
        {VK_UP, 1, 288, 318, 0, 2},
        {VK_UP, 6, 288, 258, 0, 2},
        {VK_UP, 1, 288, 248, 0, 1},
        {VK_UP, 5, 288, 198, 0, 1},
        {VK_UP, 1, 288, 188, 0, 0},
        {VK_UP, 18, 288, 8, 0, 0},
        {VK_UP, 1, 288, -2, 0, 0},  // the top two rows leave the view
        {VK_UP, 1, 288, -2, 0, 0},
    });
}

// One key from a position set directly, at each limit and at each scroll condition's edge and
// one pixel past it: places that walks from the start position in steps of 10 never reach.
TEST_F(MovementTest, OneKeyAtEachLimitAndScrollEdge) {
    struct Row {
        const char* what;
        TSize client;
        int knightX, knightY, scrollX, scrollY;  // before the key
        Step press;                              // one press and what follows
    };
    constexpr TSize k640{640, 480}, k648{648, 480};
    const Row rows[] = {
        {"up at y 0 stops", k640, 300, 0, 0, 0, {VK_UP, 1, 300, 0, 0, 0}},
        {"down at y 576 stops", k640, 300, 576, 0, 0, {VK_DOWN, 1, 300, 576, 0, 1}},
        {"left at x 0 stops", k640, 0, 300, 0, 0, {VK_LEFT, 1, 0, 300, 0, 0}},
        {"right at x 576 stops", k640, 576, 300, 0, 0, {VK_RIGHT, 1, 576, 300, 1, 0}},
        {"screen x 128 keeps the column", k640, 192, 300, 1, 0, {VK_DOWN, 1, 192, 310, 1, 0}},
        {"screen x 127 scrolls left", k640, 191, 300, 1, 0, {VK_DOWN, 1, 191, 310, 0, 0}},
        {"648 wide: left onto screen x 128", k648, 202, 300, 1, 0, {VK_LEFT, 1, 192, 300, 1, 0}},
        {"screen x 512 of 640 keeps the column", k640, 512, 300, 0, 0, {VK_DOWN, 1, 512, 310, 0, 0}},
        {"screen x 513 of 640 scrolls right", k640, 513, 300, 0, 0, {VK_DOWN, 1, 513, 310, 1, 0}},
        {"screen x 520 of 648 keeps the column", k648, 520, 300, 0, 0, {VK_DOWN, 1, 520, 310, 0, 0}},
        {"screen y 128 keeps the row", k640, 300, 192, 0, 1, {VK_RIGHT, 1, 310, 192, 0, 1}},
        {"screen y 127 scrolls up", k640, 300, 191, 0, 1, {VK_RIGHT, 1, 310, 191, 0, 0}},
        {"screen y 352 of 480 keeps the row", k640, 300, 352, 0, 0, {VK_RIGHT, 1, 310, 352, 0, 0}},
        {"screen y 353 of 480 scrolls down", k640, 300, 353, 0, 0, {VK_RIGHT, 1, 310, 353, 0, 1}},
        // At row 10 only a knight at least 128 pixels down the view (world y 768, out of a
        // walk's reach) keeps it there; a client under 256 high would then scroll on, past
        // the last row.
        {"60 high: the view stops at row 10", {640, 60}, 300, 768, 0, 10, {VK_DOWN, 1, 300, 768, 0, 10}},
    };
    Start(k640);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        system.clientSize = row.client;
        Form1->KnightX = row.knightX;
        Form1->KnightY = row.knightY;
        Form1->ScrollX = row.scrollX;
        Form1->ScrollY = row.scrollY;
        Play({row.press});
    }
}

TEST_F(MovementTest, OtherKeysChangeNothing) {
    Start({640, 480});
    Play({{'A', 3, 288, 208, 0, 0},
          {VK_RETURN, 1, 288, 208, 0, 0},
          {VK_SPACE, 1, 288, 208, 0, 0},
          {VK_F1, 1, 288, 208, 0, 0},
          {0, 1, 288, 208, 0, 0}});
}

TEST_F(MovementTest, FollowsTheClientSizeOfTheMoment) {
    Start({320, 240});  // knight starts at (128, 88); the view follows past 192 and 112
    Play({
        {VK_RIGHT, 7, 198, 88, 1, 0},
        {VK_RIGHT, 6, 258, 88, 2, 0},
        {VK_DOWN, 3, 258, 118, 2, 1},
    });
    system.clientSize = {900, 700};  // a larger window: the view comes back as the knight moves
    Play({{VK_LEFT, 1, 248, 118, 1, 0}, {VK_UP, 1, 248, 108, 1, 0}});
}

TEST_F(MovementTest, ScrollsEvenWhenTheKnightDoesNotMove) {
    Start({640, 480});
    Form1->KnightX = 578;
    Form1->KnightY = 578;
    // Each call scrolls at most one tile on each axis, both axes at every arrow key.
    Play({{VK_RIGHT, 1, 578, 578, 1, 1},
          {VK_DOWN, 1, 578, 578, 2, 2},
          {VK_RIGHT, 1, 578, 578, 2, 3},
          {VK_LEFT, 1, 568, 578, 2, 4},
          {VK_UP, 1, 568, 568, 2, 4}});
}

TEST_F(MovementTest, ScrollStaysWithinTheMap) {
    Start({640, 480});
    Form1->KnightX = 5000;  // far past the last column: only the scroll limit holds the view
    Form1->ScrollX = 9;
    Play({{VK_RIGHT, 1, 5000, 208, 10, 0}, {VK_RIGHT, 1, 5000, 208, 10, 0}});
}

}  // namespace
