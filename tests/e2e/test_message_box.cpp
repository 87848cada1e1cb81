// The toolkit's own message boxes through the real program, with and without a window
// manager: where they open, what they show, how they are dismissed and what the main window
// still does while one is open.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <signal.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "colour_world_test.h"
#include "expect.h"
#include "image.h"
#include "process.h"
#include "program.h"
#include "session.h"
#include "testing/sanitizers.h"
#include "worlds.h"
#include "x_client.h"

namespace e2e {
namespace {

constexpr std::uint32_t kButtonBorder = 0x0078D7;
const std::filesystem::path kOpenbox = "/usr/bin/openbox";

// A pixel of the stop icon's disc: clearly red.
bool IsRed(std::uint32_t pixel) {
    const std::uint32_t r = pixel >> 16, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    return r >= 0xB0 && g <= 0x60 && b <= 0x60;
}

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// The bounding rectangle of the pixels that `select` accepts; empty when there are none.
template <class F>
Rect BoundsOf(const Image& image, F select) {
    Rect r{image.width, image.height, 0, 0};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (select(image.Pixel(x, y))) {
                r.left = std::min(r.left, x), r.top = std::min(r.top, y);
                r.right = std::max(r.right, x + 1), r.bottom = std::max(r.bottom, y + 1);
            }
    return r.right > r.left ? r : Rect{};
}

// The frame that a window manager says it put around the window; none without one.
Rect FrameExtents(XClient& x, Window window) {
    const auto property = x.Property(window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    if (!property || property->items.size() != 4) return {};
    const auto& sides = property->items;  // left, right, top, bottom
    return {int(sides[0]), int(sides[2]), int(sides[1]), int(sides[3])};
}

enum class BoxKind { LoadError, TilePassFailure };
enum class Dismiss { Enter, Space, Escape, CloseBox, ClickOk };

struct BoxCase {
    BoxKind kind;
    Dismiss dismiss;
    bool windowManager;
};

std::string Name(const BoxCase& c) {
    const char* kinds[] = {"LoadError", "TilePassFailure"};
    const char* ways[] = {"Enter", "Space", "Escape", "CloseBox", "ClickOk"};
    return std::string(kinds[int(c.kind)]) + "_" + ways[int(c.dismiss)] + (c.windowManager ? "_UnderOpenbox" : "_Bare");
}

class MessageBoxTest : public ::testing::TestWithParam<BoxCase> {
protected:
    void SetUp() override {
        if (GetParam().windowManager && !std::filesystem::exists(kOpenbox)) GTEST_SKIP() << "openbox is not installed";
        ColourWorld::Write(world_);
        if (GetParam().kind == BoxKind::LoadError) world_.Remove("World.map");
        if (GetParam().windowManager) {
            ASSERT_TRUE(session_.StartWindowManager(kOpenbox));
        }
        display_ = session_.X().XDisplay();
    }

    // The box's outer rectangle, frame included, in screen coordinates.
    Rect Outer(Window box) {
        const auto client = session_.X().WindowGeometry(box);
        if (!client) return {};
        const Rect frame = FrameExtents(session_.X(), box);
        return {client->x - frame.left, client->y - frame.top, client->x + client->width + frame.right,
                client->y + client->height + frame.bottom};
    }

    void ExpectCentredOnTheScreen(Window box) {
        // Under a window manager the frame may come a moment after the window is mapped.
        Rect outer;
        const int screenWidth = DisplayWidth(display_, DefaultScreen(display_));
        const int screenHeight = DisplayHeight(display_, DefaultScreen(display_));
        const auto centred = [&] {
            outer = Outer(box);
            return std::abs(outer.left + outer.right - screenWidth) <= 2 &&
                   std::abs(outer.top + outer.bottom - screenHeight) <= 2 &&
                   (!GetParam().windowManager || FrameExtents(session_.X(), box).top > 0);
        };
        EXPECT_TRUE(WaitUntil(centred)) << "outer " << outer.left << "," << outer.top << " to " << outer.right << ","
                                        << outer.bottom << " on " << screenWidth << "x" << screenHeight;
    }

    void ExpectIcon(const Image& picture) {
        const Rect red = BoundsOf(picture, IsRed);
        if (GetParam().kind == BoxKind::TilePassFailure) {
            EXPECT_EQ(red.Width(), 0) << "\"Fel i programet!\" shows no icon";
            return;
        }
        EXPECT_GE(red.Width(), 32);
        EXPECT_GE(red.Height(), 32);
        EXPECT_LE(red.Width(), 40);
        // A white cross over the disc's middle, the disc red around it.
        const int cx = (red.left + red.right) / 2, cy = (red.top + red.bottom) / 2;
        EXPECT_EQ(picture.Pixel(cx, cy), 0xFFFFFFu);
        EXPECT_TRUE(IsRed(picture.Pixel(cx, red.top + 2)));
        EXPECT_TRUE(IsRed(picture.Pixel(red.left + 2, cy)));
    }

    // The area of the main window that a window of ours covered reads back as the window
    // colour while the box stays open; keys sent to the main window change nothing on it.
    void ExpectMainWindowServedButDeaf(Window main, Window box) {
        const auto geometry = session_.X().WindowGeometry(main);
        ASSERT_TRUE(geometry);
        const Rect area{40, 40, 240, 190};  // clear of the centred box
        // Out of a window manager's hands, so that it stays where it is put.
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(display_, DefaultScreen(display_));
        const Window cover =
            XCreateWindow(display_, DefaultRootWindow(display_), geometry->x + area.left, geometry->y + area.top,
                          unsigned(area.Width()), unsigned(area.Height()), 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display_, cover);
        XSync(display_, False);
        ASSERT_TRUE(session_.X().WaitForMapState(cover, true));
        ASSERT_TRUE(WaitUntil([&] { return session_.X().Capture(main).Pixel(area.left + 5, area.top + 5) == 0; }));
        const auto uncovered = std::chrono::steady_clock::now();
        XDestroyWindow(display_, cover);
        XSync(display_, False);
        const auto filled = [&] {
            const Image image = session_.X().Capture(main);
            for (int y = area.top; y < area.bottom; ++y)
                for (int x = area.left; x < area.right; ++x)
                    if (image.Pixel(x, y) != kBtnFace) return false;
            return true;
        };
        EXPECT_TRUE(WaitUntil(filled, kWaitTimeout, 5ms))
            << "the uncovered area is not repainted while the box is open";
        const auto took = std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now() - uncovered);
        RecordProperty("repaint_ms", int(took.count()));
        EXPECT_FALSE(session_.MessageBoxes().empty());

        // Arrow keys and the box's own keys, sent to the main window: no frame, no dismissal.
        const Image before = session_.X().Capture(main);
        ASSERT_TRUE(session_.X().Focus(main));
        session_.X().PressKey(XK_Right, 5);
        session_.X().PressKey(XK_Return);
        session_.X().PressKey(XK_Escape);
        EXPECT_TRUE(KeepsShowing(session_, before, 300ms));
        EXPECT_EQ(session_.MessageBoxes(), std::vector<Window>{box});
    }

    void DismissBy(Dismiss how, Window box) {
        switch (how) {
            case Dismiss::Enter: session_.DismissWithEnter(box); break;
            case Dismiss::Space:
                ASSERT_TRUE(session_.X().Focus(box));
                session_.X().PressKey(XK_space);
                break;
            case Dismiss::Escape:
                ASSERT_TRUE(session_.X().Focus(box));
                session_.X().PressKey(XK_Escape);
                break;
            case Dismiss::CloseBox: session_.X().RequestClose(box); break;
            case Dismiss::ClickOk: {
                const Image picture = session_.X().Capture(box);
                const Rect button = BoundsOf(picture, [](std::uint32_t p) { return p == kButtonBorder; });
                ASSERT_GT(button.Width(), 20) << "no OK button";
                const auto geometry = session_.X().WindowGeometry(box);
                ASSERT_TRUE(geometry);
                const int x = geometry->x + (button.left + button.right) / 2;
                const int y = geometry->y + (button.top + button.bottom) / 2;
                XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
                XSync(display_, False);
                std::this_thread::sleep_for(50ms);
                XTestFakeButtonEvent(display_, 1, True, CurrentTime);
                XSync(display_, False);
                std::this_thread::sleep_for(50ms);
                XTestFakeButtonEvent(display_, 1, False, CurrentTime);
                XSync(display_, False);
                break;
            }
        }
    }

    TempWorld world_;
    E2eSession session_{world_.Path()};
    Display* display_ = nullptr;
};

TEST_P(MessageBoxTest, OpensCentredShowsItsIconKeepsTheMainWindowPaintedAndIsDismissed) {
    const BoxCase& c = GetParam();
    session_.Start();
    Window main = 0;
    if (c.kind == BoxKind::TilePassFailure) {
        main = session_.WaitForMainWindow();
        ASSERT_NE(main, 0u) << session_.Stderr();
        const auto client = session_.X().WindowGeometry(main);
        ASSERT_TRUE(client);
        ASSERT_TRUE(session_.WaitForImage([&](const Image& image) {
            // The first frames, wherever a window manager's frame leaves the knight.
            return image.Pixel(0, 0) == ColourWorld::CellColour(0, 0);
        }));
        world_.Remove("graphic/" + ColourWorld::Picture(ColourWorld::Entry(3, 2)));
    }
    const Window box = session_.WaitForMessageBox();
    ASSERT_NE(box, 0u) << session_.Stderr();
    ExpectCentredOnTheScreen(box);
    Image picture;
    ASSERT_TRUE(WaitUntil([&] {
        picture = session_.X().Capture(box);
        return BoundsOf(picture, [](std::uint32_t p) { return p == kButtonBorder; }).Width() > 0;
    })) << "the box is not drawn";
    ExpectIcon(picture);

    if (c.kind == BoxKind::TilePassFailure) ExpectMainWindowServedButDeaf(main, box);

    DismissBy(c.dismiss, box);
    EXPECT_TRUE(session_.WaitForNoMessageBox());
    if (c.kind == BoxKind::LoadError) {
        // As before: the window opens without frames and runs until it is closed.
        ASSERT_NE(session_.WaitForMainWindow(), 0u);
        EXPECT_TRUE(session_.WaitForImage([](const Image& image) { return image.Pixel(5, 5) == kBtnFace; }));
        EXPECT_FALSE(session_.WaitForExit(200ms)) << "ended before it was closed";
        session_.Close();
    }
    EXPECT_TRUE(EndedWith(session_.WaitForExit(), 0));
    if (c.kind == BoxKind::LoadError) {
        EXPECT_EQ(session_.Stderr(),
                  "Quarnby: File not found.\nQuarnby: World.map:1:1: File not found; Quarnby --check lists every "
                  "problem of the world.\n");
    } else {
        EXPECT_TRUE(session_.Stderr().starts_with("Quarnby: Fel i programet!\nQuarnby: cell (")) << session_.Stderr();
        EXPECT_TRUE(HoldsOnlyBoxLines(session_.Stderr(), 2));
    }
}

std::vector<BoxCase> AllBoxCases() {
    std::vector<BoxCase> cases;
    for (bool windowManager : {false, true})
        for (BoxKind kind : {BoxKind::LoadError, BoxKind::TilePassFailure})
            for (Dismiss how : {Dismiss::Enter, Dismiss::Space, Dismiss::Escape, Dismiss::CloseBox, Dismiss::ClickOk})
                cases.push_back({kind, how, windowManager});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Boxes, MessageBoxTest, ::testing::ValuesIn(AllBoxCases()),
                         [](const ::testing::TestParamInfo<BoxCase>& param) { return Name(param.param); });

// A 10 MB number line in Item.db gives a 10 MB message: the box still fits on the screen, cut
// with an ellipsis, and Enter still dismisses it. Bytes of a Windows file show as Windows-1252.
TEST(MessageBoxText, AHugeMessageIsCutToFitTheScreenAndWindowsBytesAreShownAsWindows1252) {
    const struct {
        const char* label;
        std::string number;   // the first record's number line
        std::string shown;    // the start of the standard-error line
        std::size_t longest;  // bytes the line may hold at most
    } cases[] = {
        {"10 MB", std::string(10'000'000, '7') + "x", "Quarnby: '7777777777", 1100},
        {"Windows-1252", "\xE9t\xE9", "Quarnby: '\xC3\xA9t\xC3\xA9' is not a valid integer value.\n", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempWorld world;
        ColourWorld::Write(world);
        world.Write("Item.db", test_support::CrLf({"name", "text", "grass.bmp", c.number, "", ""}));
        E2eSession session(world.Path());
        session.Start();
        const Window box = session.WaitForMessageBox();
        ASSERT_NE(box, 0u) << session.Stderr().substr(0, 200);
        XClient& x = session.X();
        const auto geometry = x.WindowGeometry(box);
        ASSERT_TRUE(geometry);
        const int screenWidth = DisplayWidth(x.XDisplay(), DefaultScreen(x.XDisplay()));
        const int screenHeight = DisplayHeight(x.XDisplay(), DefaultScreen(x.XDisplay()));
        EXPECT_GE(geometry->x, 0);
        EXPECT_GE(geometry->y, 0);
        EXPECT_LE(geometry->x + geometry->width, screenWidth);
        EXPECT_LE(geometry->y + geometry->height, screenHeight);
        session.DismissWithEnter(box);
        EXPECT_TRUE(session.WaitForNoMessageBox());
        ASSERT_NE(session.WaitForMainWindow(), 0u);
        session.Close();
        EXPECT_TRUE(EndedWith(session.WaitForExit(), 0));
        const std::string text = session.Stderr();
        EXPECT_EQ(text.rfind(c.shown, 0), 0u) << text.substr(0, 200);
        EXPECT_LE(text.size(), 2 * c.longest);  // the box's line, and the one that names the place
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    }
}

// While the box is open a resize of the main window is painted with the window colour at once.
using MessageBoxModal = ColourWorldTest;

TEST_F(MessageBoxModal, AMainWindowResizedWhileTheBoxIsOpenIsPaintedAtOnce) {
    ASSERT_NO_FATAL_FAILURE(StartGame());
    E2eSession& session = Session();
    const Window main = main_;
    ASSERT_TRUE(ShowsFrame(session, ColourWorld::Frame(0, 0, kKnightStartX, kKnightStartY)));
    world_.Remove("graphic/" + ColourWorld::Picture(ColourWorld::Entry(3, 2)));
    const Window box = session.WaitForMessageBox();
    ASSERT_NE(box, 0u);

    XResizeWindow(session.X().XDisplay(), main, 760, 560);
    XSync(session.X().XDisplay(), False);
    // The new strips on the right and at the bottom, clear of the centred box.
    const auto painted = [&](const Image& image) {
        if (image.width != 760 || image.height != 560) return false;
        for (int y = 0; y < 560; y += 7)
            for (int x = 650; x < 760; x += 3)
                if (image.Pixel(x, y) != kBtnFace) return false;
        for (int x = 0; x < 200; x += 3)
            for (int y = 510; y < 560; y += 3)
                if (image.Pixel(x, y) != kBtnFace) return false;
        return true;
    };
    EXPECT_TRUE(session.WaitForImage(painted));
    EXPECT_EQ(session.MessageBoxes().size(), 1u);
    session.DismissWithEnter(box);
    EXPECT_TRUE(EndedWith(session.WaitForExit(), 0));
}

// Under a limit on memory or on open files no box can be drawn: the message still reaches
// standard error, the program goes on as if the box had been dismissed (or ends, when the
// tile pass's failure closes the window), and SIGTERM ends it with the status of a close.
TEST(MessageBoxUnderLimits, ABoxThatCannotBeDrawnNeverHoldsTheProgram) {
    const struct {
        const char* limit;
        const char* message;  // what standard error shows first
        Environment environment;
    } cases[] = {
        // Where memory runs out depends on how the frame reads its pictures: read one by one here.
        {"ulimit -v 35000", "Quarnby: ", {{"QUARNBY_SYNC_READS", "1"}}},
        {"ulimit -n 5", "Quarnby: Too many open files.\n", {}},
    };
    // The sanitizers' shadow memory alone is more than the address space allowed here, and
    // without a free descriptor they report faults of their own ("invalid vptr").
    if (test_support::kAddressSanitizer)
        GTEST_SKIP() << "the sanitizers need more memory and descriptors than these limits leave";
    for (const auto& c : cases) {
        TempWorld world;
        world.CopyFrom(std::filesystem::path(QUARNBY_SOURCE_DIR) / "world");
        E2eSession session(world.Path());
        session.Start("/bin/sh", {"-c", std::string(c.limit) + " && exec \"$0\"", ProgramPath().string()},
                      c.environment);
        EXPECT_TRUE(WaitUntil([&] { return session.Stderr().starts_with(c.message); }, 25s))
            << c.limit << ": " << session.Stderr().substr(0, 300);
        // The program is the shell's process, replaced by exec.
        session.Signal(SIGTERM);
        EXPECT_TRUE(EndedWith(session.WaitForExit(25s), 0)) << c.limit << ": " << session.Stderr().substr(0, 300);
    }
}

}  // namespace
}  // namespace e2e
