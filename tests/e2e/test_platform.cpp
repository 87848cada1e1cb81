// What the program asks of the platform, through the real binary: a real display or a clear
// error, the keypad's arrows, and the title made from the program file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <X11/keysym.h>

#include "colour_world_test.h"
#include "expect.h"
#include "process.h"
#include "program.h"
#include "session.h"
#include "testing/sanitizers.h"
#include "worlds.h"
#include "x_client.h"

namespace e2e {
namespace {

// Without a display the program says in one line that it needs a graphical session and what
// it tried, and ends with status 1 at once: no offscreen driver, no hang.
TEST(NoDisplay, OneLineNamingWhatWasTriedAndStatusOne) {
    const struct {
        const char* label;
        std::string display;  // empty: DISPLAY is not set
        bool world;
    } cases[] = {
        {"DISPLAY and WAYLAND_DISPLAY unset", "", true},
        {"DISPLAY naming a display nobody serves", UnusedDisplayName(), true},
        {"no display and no world in the folder", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempWorld world;
        if (c.world) ColourWorld::Write(world);
        const auto started = std::chrono::steady_clock::now();
        // SDL_VIDEODRIVER is not set, as for a player; an empty value removes a variable.
        ChildProcess program(ProgramPath(), world.Path(),
                             {{"DISPLAY", c.display}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}});
        // It takes milliseconds; the bound allows for a loaded machine and still catches a hang.
        const auto status = program.WaitForExit(kWaitTimeout);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_TRUE(EndedWith(status, 1));
        EXPECT_LT(took, kWaitTimeout);
        const std::string text = program.Stderr();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_EQ(text.rfind("Quarnby: a graphical session is needed", 0), 0u) << text;
        EXPECT_NE(text.find("x11"), std::string::npos) << text;
        EXPECT_NE(text.find("wayland"), std::string::npos) << text;
        if (!c.display.empty()) {
            EXPECT_NE(text.find(c.display), std::string::npos) << text;
        }
    }
}

// With a limit of open files that leaves too few for a display (ulimit -n 4: one beside the
// three standard ones), the one line says so and names the limit, not the display it tried.
TEST(TooFewFileDescriptors, OneLineNamingTheLimitAndStatusOne) {
    // Without a free descriptor the sanitizers report faults of their own ("invalid vptr").
    if (test_support::kAddressSanitizer) GTEST_SKIP() << "the sanitizers need more descriptors than this limit leaves";
    TempWorld world;
    ColourWorld::Write(world);
    E2eSession session(world.Path());
    session.Start("/bin/sh", {"-c", "ulimit -n 4 && exec \"$0\"", ProgramPath().string()});
    EXPECT_TRUE(EndedWith(session.WaitForExit(), 1));
    EXPECT_EQ(session.Stderr(),
              "Quarnby: a graphical session is needed, and no display could be opened: too few file descriptors are "
              "left to open one, as the limit of open files is 4 (ulimit -n)\n");
}

// The keypad's 6 with NumLock off (KP_Right) is the right arrow: the knight goes 10 pixels.
using Keypad = ColourWorldTest;

TEST_F(Keypad, KpRightMovesTheKnightTenPixels) {
    ASSERT_NO_FATAL_FAILURE(StartFocused());
    E2eSession& session = Session();
    ASSERT_TRUE(ShowsFrame(session, ColourWorld::Frame(0, 0, kKnightStartX, kKnightStartY)));
    session.X().PressKey(XK_KP_Right);
    EXPECT_TRUE(ShowsFrame(session, ColourWorld::Frame(0, 0, kKnightStartX + 10, kKnightStartY)));
    session.X().PressKey(XK_KP_Down, 2);
    EXPECT_TRUE(ShowsFrame(session, ColourWorld::Frame(0, 0, kKnightStartX + 10, kKnightStartY + 20)));
    session.Close();
    EXPECT_TRUE(EndedWith(session.WaitForExit(), 0));
    EXPECT_EQ(session.Stderr(), "");
}

// Started through a link of another name, the title is still made from the program file:
// the window and the box are captioned "Quarnby", not "game".
using Title = ColourWorldTest;

TEST_F(Title, ComesFromTheProgramFileNotFromTheLinkItWasStartedBy) {
    world_.Remove("World.map");
    const std::filesystem::path link = world_.Path() / "game.link";
    std::filesystem::create_symlink(ProgramPath(), link);
    E2eSession& session = Session();
    session.Start(link, {});
    const Window box = session.WaitForMessageBox();  // found by the caption "Quarnby"
    ASSERT_NE(box, 0u) << session.Stderr();
    session.DismissWithEnter(box);
    ASSERT_NE(session.WaitForMainWindow(), 0u);
    session.Close();
    EXPECT_TRUE(EndedWith(session.WaitForExit(), 0));
    EXPECT_EQ(session.Stderr(),
              "Quarnby: File not found.\nQuarnby: World.map:1:1: File not found; Quarnby --check lists every problem "
              "of the world.\n");
}

// Under a stack limit far below what the window system's libraries need (ulimit -s 20, which
// sets the hard limit too, so it cannot be raised), the program still plays: it draws its
// frames and ends as a close ends it, with nothing on standard error. Five starts, since the
// depth reached before the libraries fail varies with where the system places the stack.
// (Below about 20 KiB the dynamic loader itself fails now and then, before the program runs.)
TEST(TinyStack, ThePlayDrawsItsFramesAndEndsAsAlways) {
    // The sanitizers' symbolizer, a process of their own, cannot run under this limit: they
    // report without it.
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    const Environment changes =
        test_support::kAddressSanitizer
            ? Environment{{"ASAN_OPTIONS", std::string(sanitizerOptions ? sanitizerOptions : "") + ":symbolize=0"}}
            : Environment{};
    for (int start = 0; start < 5; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        TempWorld world;
        ColourWorld::Write(world);
        E2eSession session(world.Path());
        session.Start("/bin/sh", {"-c", "ulimit -s 20 && exec \"$0\"", ProgramPath().string()}, changes);
        ASSERT_NE(session.WaitForMainWindow(), 0u) << session.Stderr();
        EXPECT_TRUE(ShowsFrame(session, ColourWorld::Frame(0, 0, kKnightStartX, kKnightStartY)));
        session.Close();
        EXPECT_TRUE(EndedWith(session.WaitForExit(), 0));
        EXPECT_EQ(session.Stderr(), "");
    }
}

// Another client destroys the main window (a window manager that crashes, xdotool) or kills
// the program's connection (xkill): it ends as a close ends it, status 0 and no X error.
TEST(DestroyedWindow, EndsTheProgramAsACloseDoes) {
    const struct {
        const char* how;
        void (*destroy)(Display*, Window);
    } cases[] = {
        {"XDestroyWindow", [](Display* d, Window w) { XDestroyWindow(d, w); }},
        {"XKillClient", [](Display* d, Window w) { XKillClient(d, w); }},
    };
    for (const auto& c : cases) {
        TempWorld world;
        ColourWorld::Write(world);
        E2eSession session(world.Path());
        session.Start();
        const Window main = session.WaitForMainWindow();
        ASSERT_NE(main, 0u) << session.Stderr();
        // Frames are drawn into it at once: the next one meets the window gone.
        ASSERT_TRUE(ShowsFrame(session, ColourWorld::Frame(0, 0, kKnightStartX, kKnightStartY)));
        c.destroy(session.X().XDisplay(), main);
        XSync(session.X().XDisplay(), False);
        EXPECT_TRUE(EndedWith(session.WaitForExit(), 0)) << c.how << ": " << session.Stderr();
        EXPECT_EQ(session.Stderr(), "") << c.how;
    }
}

}  // namespace
}  // namespace e2e
