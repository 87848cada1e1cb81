// The program under a seccomp filter that refuses io_uring: it reads every file on its own
// and shows the same frames, with no message, and a failing cell still ends it as usual.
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

using NoIoUring = ColourWorldTest;

TEST_F(NoIoUring, TheSameFramesWhenASeccompFilterRefusesIoUring) {
    ASSERT_NO_FATAL_FAILURE(StartFocused(QUARNBY_NO_IO_URING, {ProgramPath().string()}));
    E2eSession& session = Session();
    ASSERT_TRUE(ShowsFrame(session, ColourWorld::Frame(0, 0, kKnightStartX, kKnightStartY)));
    session.X().PressKey(XK_Right, 23);  // the 23rd press scrolls one column
    EXPECT_TRUE(ShowsFrame(session, ColourWorld::Frame(1, 0, 522 - 64, kKnightStartY)));
    EXPECT_TRUE(session.MessageBoxes().empty());

    world_.Remove("graphic/" + ColourWorld::Picture(ColourWorld::Entry(3, 2)));
    const Window box = session.WaitForMessageBox();
    ASSERT_NE(box, 0u);
    EXPECT_EQ(session.MessageBoxes().size(), 1u);
    session.DismissWithEnter(box);
    EXPECT_TRUE(EndedWith(session.WaitForExit(), 0));
    // The message, also on standard error, then the cell that failed and why.
    EXPECT_TRUE(session.Stderr().starts_with("Quarnby: Fel i programet!\nQuarnby: cell (3, 2): graphic\\" +
                                             ColourWorld::Picture(ColourWorld::Entry(3, 2)) + " is not there"))
        << session.Stderr();
}

}  // namespace
}  // namespace e2e
