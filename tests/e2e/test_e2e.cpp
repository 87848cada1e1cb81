// The real program on a private X server: its window, its frames, the arrow keys, its
// message boxes and how it ends.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "colour_world_test.h"
#include "expect.h"
#include "process.h"
#include "program.h"
#include "session.h"
#include "worlds.h"

namespace e2e {
namespace {

using E2eTest = ColourWorldTest;

TEST_F(E2eTest, WindowOpensAtItsPlaceRepaintsWithWindowColourWhileInactiveAndClosesCleanly) {
    ASSERT_NO_FATAL_FAILURE(StartGame());
    E2eSession& session = Session();
    const Window main = main_;
    const auto geometry = session.X().WindowGeometry(main);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->x, kWindowX);
    EXPECT_EQ(geometry->y, kWindowY);
    EXPECT_EQ(geometry->width, kClientWidth);
    EXPECT_EQ(geometry->height, kClientHeight);

    // Frames cover the top-left 640 x 480; the rest of the client keeps the window colour.
    const Image frame = ColourWorld::Frame(0, 0, kKnightStartX, kKnightStartY);
    ASSERT_TRUE(ShowsFrame(session, frame));

    // Deactivate the program by focusing a window of ours, then uncover two separate parts
    // of the frame at once: only those parts may take the window colour, and they keep it
    // until the program is active again.
    ASSERT_TRUE(session.X().Focus(main));
    struct Area {
        int x, y, width, height;
    };
    const Area areas[] = {{40, 40, 200, 150}, {400, 260, 120, 100}};
    std::vector<Window> covers;
    Image repainted = frame;
    for (const Area& area : areas) {
        covers.push_back(
            session.X().CreateOwnWindow(geometry->x + area.x, geometry->y + area.y, area.width, area.height));
        repainted.FillRect(area.x, area.y, area.width, area.height, kBtnFace);
    }
    ASSERT_TRUE(session.X().Focus(covers.front()));
    session.X().UnmapOwnWindows(covers);
    ASSERT_TRUE(ShowsFrame(session, repainted));
    // A running frame timer would draw over them within milliseconds.
    EXPECT_TRUE(KeepsShowing(session, repainted, 300ms));

    ASSERT_TRUE(session.X().Focus(main));
    EXPECT_TRUE(ShowsFrame(session, frame));

    session.Close();
    EXPECT_TRUE(EndedWith(session.WaitForExit(), 0));
    EXPECT_EQ(session.Stderr(), "");
}

TEST_F(E2eTest, MissingMapShowsErrorBoxBeforeTheWindowOpensThenRunsWithoutFrames) {
    world_.Remove("World.map");
    E2eSession& session = Session();
    session.Start();
    const Window box = session.WaitForMessageBox();
    ASSERT_NE(box, 0u) << session.Stderr();
    const Window main = session.MainWindow();
    ASSERT_NE(main, 0u);
    EXPECT_FALSE(session.X().WasEverMapped(main));

    session.DismissWithEnter(box);
    ASSERT_NE(session.WaitForMainWindow(), 0u);
    EXPECT_TRUE(session.WaitForNoMessageBox());
    // No back buffer was made: the client shows only the window colour.
    EXPECT_TRUE(ShowsFrame(session, Image::Filled(kClientWidth, kClientHeight, kBtnFace)));
    EXPECT_TRUE(session.MessageBoxes().empty());

    session.Close();
    EXPECT_TRUE(EndedWith(session.WaitForExit(), 0));
    EXPECT_EQ(session.Stderr(),
              "Quarnby: File not found.\nQuarnby: World.map:1:1: File not found; Quarnby --check lists every problem "
              "of the world.\n");
}

TEST_F(E2eTest, DrawsMapAndKnightAndArrowKeysScrollTheViewAtTheClientEdges) {
    ASSERT_NO_FATAL_FAILURE(StartFocused());
    E2eSession& session = Session();
    ASSERT_TRUE(ShowsFrame(session, ColourWorld::Frame(0, 0, kKnightStartX, kKnightStartY)));

    // The right threshold is 648 - 128 = 520: 22 presses reach x 512, the 23rd x 522 scrolls.
    session.X().PressKey(XK_Right, 22);
    session.X().PressKey(XK_space);
    session.X().PressKey(XK_a);
    EXPECT_TRUE(ShowsFrame(session, ColourWorld::Frame(0, 0, 512, kKnightStartY)));
    session.X().PressKey(XK_Right);
    EXPECT_TRUE(ShowsFrame(session, ColourWorld::Frame(1, 0, 522 - 64, kKnightStartY)));

    // The bottom threshold is 507 - 128 = 379: 15 presses reach y 371, the 16th y 381 scrolls.
    session.X().PressKey(XK_Down, 15);
    EXPECT_TRUE(ShowsFrame(session, ColourWorld::Frame(1, 0, 458, 371)));
    session.X().PressKey(XK_Down);
    EXPECT_TRUE(ShowsFrame(session, ColourWorld::Frame(1, 1, 458, 381 - 64)));

    session.Close();
    EXPECT_TRUE(EndedWith(session.WaitForExit(), 0));
}

TEST_F(E2eTest, TilePictureRemovedWhileRunningShowsOneMessageThenEndsTheProgram) {
    ASSERT_NO_FATAL_FAILURE(StartGame());
    E2eSession& session = Session();
    ASSERT_TRUE(ShowsFrame(session, ColourWorld::Frame(0, 0, kKnightStartX, kKnightStartY)));

    world_.Remove("graphic/" + ColourWorld::Picture(ColourWorld::Entry(3, 2)));
    const Window box = session.WaitForMessageBox();
    ASSERT_NE(box, 0u);
    // Further frames must not open further messages while this one is open: watched for a while.
    EXPECT_FALSE(WaitUntil([&] { return session.MessageBoxes().size() != 1; }, 200ms));

    session.DismissWithEnter(box);
    EXPECT_TRUE(EndedWith(session.WaitForExit(), 0));
    // The box's line, then one that names the cell, its file and why in the check's words, and
    // points to the check.
    const std::string cell = "Quarnby: Fel i programet!\nQuarnby: cell (3, 2): graphic\\" +
                             ColourWorld::Picture(ColourWorld::Entry(3, 2)) + " is not there; did you mean ";
    EXPECT_TRUE(session.Stderr().starts_with(cell)) << session.Stderr();
    EXPECT_TRUE(session.Stderr().ends_with("?; Quarnby --check lists every problem of the world.\n"))
        << session.Stderr();
}

TEST_F(E2eTest, WithoutADisplayExitsWithAnErrorMessage) {
    ChildProcess program(ProgramPath(), world_.Path(), ProgramEnvironment(UnusedDisplayName()));
    EXPECT_TRUE(EndedWithFailure(program.WaitForExit()));
    EXPECT_NE(program.Stderr(), "");
}

// Under a window manager the frame and the client together keep the stored outer size and
// place, and the knight starts centred in the client that the frame leaves.
TEST_F(E2eTest, UnderAWindowManagerTheFrameKeepsTheOuterSizeAndTheKnightFollowsTheClient) {
    const std::filesystem::path openbox = "/usr/bin/openbox";
    if (!std::filesystem::exists(openbox)) GTEST_SKIP() << "openbox is not installed";
    E2eSession& session = Session();
    ASSERT_TRUE(session.StartWindowManager(openbox));
    ASSERT_NO_FATAL_FAILURE(StartGame());
    const Window main = main_;
    // The window manager frames and places the window in steps of its own after mapping it,
    // and on a loaded machine they take a while: wait for the final state, then check it.
    std::optional<XClient::Geometry> outer, client;
    WaitUntil([&] {
        outer = session.X().WindowGeometry(session.X().TopLevelOf(main));
        client = session.X().WindowGeometry(main);
        return outer && client && outer->x == kWindowX && outer->y == kWindowY && outer->width == kWindowWidth &&
               outer->height == kWindowHeight && client->height < kWindowHeight;
    });
    ASSERT_TRUE(outer && client);
    EXPECT_EQ(outer->x, kWindowX);
    EXPECT_EQ(outer->y, kWindowY);
    EXPECT_EQ(outer->width, kWindowWidth);
    EXPECT_EQ(outer->height, kWindowHeight);
    EXPECT_LT(client->height, kWindowHeight) << "the frame takes its part of the outer size";
    EXPECT_TRUE(ShowsFrame(session, ColourWorld::Frame(0, 0, client->width / 2 - 32, client->height / 2 - 32,
                                                       client->width, client->height)))
        << session.Stderr();
    session.Close();
    EXPECT_TRUE(EndedWith(session.WaitForExit(), 0));
}

}  // namespace
}  // namespace e2e
