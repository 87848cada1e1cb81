// The game's main window: its stored description and its painting.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>

#include "testing/headless_game.h"

using namespace test_support;

namespace {

using Kind = toolkit::TSystemEvent::Kind;

// An empty world: loading fails with the box, creation goes on.
struct MainWindow : ::testing::Test, HeadlessGame {
    void SetUp() override { Start(); }
};

TEST_F(MainWindow, IsCreatedFromItsStoredDescription) {
    ASSERT_NE(Form1, nullptr);
    EXPECT_EQ(system.outer, (TRect{278, 161, 278 + 648, 161 + 507}));
    EXPECT_EQ(system.caption, "Quarnby");
    EXPECT_EQ(Form1->Color(), clBtnFace);
    EXPECT_EQ(Form1->Canvas().Brush.Color, clBtnFace);
    EXPECT_TRUE(Form1->DXTimer.Enabled);
    EXPECT_TRUE(Form1->DXTimer.ActiveOnly);
    EXPECT_EQ(Form1->DXTimer.Interval, 0);
    ASSERT_EQ(system.boxes.size(), 1u);
    EXPECT_EQ(system.boxes[0].text, "File not found.");
}

TEST_F(MainWindow, PaintFillsOnlyTheDamagedAreaWithTheWindowColour) {
    const toolkit::TPixels client = system.ClientPixels();
    std::fill_n(client.Data, std::size_t(client.Width) * client.Height, 0x123456u);
    system.events = {{Kind::Damage, {100, 100, 110, 120}}};
    app->HandleMessage();
    EXPECT_EQ(system.Pixel(100, 100), clBtnFace);
    EXPECT_EQ(system.Pixel(109, 119), clBtnFace);
    EXPECT_EQ(system.Pixel(110, 119), 0x123456u);
    EXPECT_EQ(system.Pixel(109, 120), 0x123456u);
}

// One run of the game as both programs start it: the loop ends with the window, or an error
// that escapes it is one line with the title made from the program file, and status 1.
TEST(RunGame, EndsWithTheWindowOrSaysWhatEndedItUnderTheTitle) {
    struct Case {
        const char* what;
        std::deque<toolkit::TSystemEvent> events;
        int status;
        std::string lastLine;  // after the load's own two lines
    } cases[] = {
        {"the window closed", {{Kind::CloseRequest}}, 0, ""},
        {"the loop failed", {}, 1, "Game: the message loop runs on past its bound of event calls\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestSystem system;
        TempWorld world;  // empty: the load fails with its box, and the game goes on
        system.events = c.events;
        system.eventCallsLeft = 20;
        testing::internal::CaptureStderr();
        const int status = RunGame(system, "/opt/games/GAME.EXE");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Game: File not found.\nGame: Item.db:1:1: File not found; Game --check lists every problem of the "
                  "world.\n" +
                      c.lastLine);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(Form1, nullptr) << "the main window ends with its run";
        ASSERT_EQ(system.boxes.size(), 1u);
        EXPECT_EQ(system.boxes[0].caption, "Game");
    }
}

TEST(PrintErrorLine, PutsTheNameInFrontOfTheTextOnOneLine) {
    testing::internal::CaptureStderr();
    PrintErrorLine("quarnby", "no folder w");
    PrintErrorLine("", "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quarnby: no folder w\n: \n");
}

}  // namespace
