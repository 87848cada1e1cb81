// The window under a window manager that is slow, as on a loaded machine: the frame and the
// client keep the stored outer size however late the frame's size is told and the resize
// carried out, and the knight and the scrolling follow the client the program ends up with.
#include <gtest/gtest.h>

#include <optional>

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include "colour_world_test.h"
#include "expect.h"
#include "process.h"
#include "program.h"
#include "session.h"
#include "slow_window_manager.h"
#include "worlds.h"

namespace e2e {
namespace {

// The frame the window manager announces, and the client that the outer size leaves inside it.
constexpr FrameSides kFrame{4, 4, 20, 4};
constexpr int kFittedWidth = kWindowWidth - 8;     // 640
constexpr int kFittedHeight = kWindowHeight - 24;  // 483
// Longer than the tenth of a second SDL itself waits for a window manager to carry out a resize.
constexpr Milliseconds kSlowRequests = 400ms;

class SlowWindowManagerTest : public ColourWorldTest {
protected:
    // Starts the program under a window manager that behaves so, and waits for its main window.
    void StartUnder(const SlowWindowManager::Behaviour& behaviour) {
        manager_.emplace(Session().DisplayName(), behaviour);
        StartGame();
    }

    bool HasClientSize(Window main, int width, int height) {
        const auto geometry = Session().X().WindowGeometry(main);
        return geometry && geometry->width == width && geometry->height == height;
    }

    std::optional<SlowWindowManager> manager_;
};

// Deaf to the first requests for the frame (as a window manager still starting is), answering
// the later ones late, and carrying out the resize late too: the client is fitted before the
// window is shown, and loading places the knight in the middle of the fitted client.
TEST_F(SlowWindowManagerTest, AFrameToldLateIsFittedBeforeTheWindowShowsAndTheKnightStartsInItsMiddle) {
    ASSERT_NO_FATAL_FAILURE(StartUnder({kFrame, 1000ms, kSlowRequests, 1000ms}));
    const Window main = main_;
    const auto client = Session().X().WindowGeometry(main);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->width, kFittedWidth);
    EXPECT_EQ(client->height, kFittedHeight);

    ASSERT_TRUE(Session().X().Focus(main));
    EXPECT_TRUE(ShowsFrame(Session(), ColourWorld::Frame(0, 0, kFittedWidth / 2 - 32, kFittedHeight / 2 - 32,
                                                         kFittedWidth, kFittedHeight)));
    Session().Close();
    EXPECT_TRUE(EndedWith(Session().WaitForExit(), 0));
    EXPECT_EQ(Session().Stderr(), "");
}

// A window manager that tells the frame only when it maps the window: the shown client is
// corrected once to keep the outer size; the knight stays where loading put it, and the
// scrolling reads the corrected size. A frame changed afterwards is left alone.
TEST_F(SlowWindowManagerTest, AFrameToldAfterShowingCorrectsTheClientOnceAndScrollingFollowsIt) {
    ASSERT_NO_FATAL_FAILURE(StartUnder({kFrame, std::nullopt, kSlowRequests, 0ms}));
    const Window main = main_;
    ASSERT_TRUE(WaitUntil([&] { return HasClientSize(main, kFittedWidth, kFittedHeight); }))
        << "the shown client was not fitted into the frame";
    ASSERT_TRUE(Session().X().Focus(main));
    EXPECT_TRUE(
        ShowsFrame(Session(), ColourWorld::Frame(0, 0, kKnightStartX, kKnightStartY, kFittedWidth, kFittedHeight)));

    // The bottom threshold is 483 - 128 = 355 (it would be 379 for the uncorrected 507):
    // 13 presses reach y 351, the 14th y 361 scrolls.
    Session().X().PressKey(XK_Down, 13);
    EXPECT_TRUE(ShowsFrame(Session(), ColourWorld::Frame(0, 0, kKnightStartX, 351, kFittedWidth, kFittedHeight)));
    Session().X().PressKey(XK_Down);
    EXPECT_TRUE(ShowsFrame(Session(), ColourWorld::Frame(0, 1, kKnightStartX, 361 - 64, kFittedWidth, kFittedHeight)));

    // A wider frame announced now (as after a change of theme) must not resize the client
    // again. Requests are carried out at once from here, so that a resize the program asked
    // for has happened by the time the frame after the next key press shows.
    manager_->PassOnAfter(0ms);
    const long wider[4] = {10, 10, 30, 10};
    Display* display = Session().X().XDisplay();
    XChangeProperty(display, main, XInternAtom(display, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(wider), 4);
    XSync(display, False);
    Session().X().PressKey(XK_Up);
    EXPECT_TRUE(ShowsFrame(Session(), ColourWorld::Frame(0, 1, kKnightStartX, 351 - 64, kFittedWidth, kFittedHeight)));
    EXPECT_TRUE(HasClientSize(main, kFittedWidth, kFittedHeight));

    Session().Close();
    EXPECT_TRUE(EndedWith(Session().WaitForExit(), 0));
    EXPECT_EQ(Session().Stderr(), "");
}

}  // namespace
}  // namespace e2e
