// The SDL backend's message box (on SDL's dummy video driver) when a step of showing it fails: each falls back, and
// none can hold the program, not even a font look-up that never answers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sdl/sdl_message_box.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// SDL's video subsystem and its event queue are shared by the whole process, so one start serves
// the suite and each test begins and ends with an empty queue. A quit request left over from one
// test would close the next test's box early.
class SdlMessageBox : public ::testing::Test {
protected:
    // The driver name has to be in the environment before SDL_Init, which reads it when it starts
    // the video subsystem.
    static void SetUpTestSuite() {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_Quit(); }
    void SetUp() override { SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); }
    void TearDown() override { SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); }

    static void PushQuit() {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
};

// The order matters for reading failures: a failed check prints the value as a number, so 3 means
// OpenFont.
enum class Step { None, Room, FindFont, OpenFont, Picture, Window };

// Real steps but for the one that fails, each noted as it is taken.
sdl::MessageBoxSteps FailingAt(Step failing, std::vector<std::string>& taken) {
    // The real steps are copied into each lambda, but `taken` is held by reference, so the
    // caller's vector must outlive the returned steps.
    const sdl::MessageBoxSteps real = sdl::DefaultMessageBoxSteps();
    sdl::MessageBoxSteps steps;
    steps.hasRoom = [&taken, failing] {
        taken.push_back("room");
        return failing != Step::Room;
    };
    // The path returned here is made up. Its only use is to show in the record that the looked-up
    // name was the one asked for.
    steps.findFontFile = [&taken, failing]() -> std::optional<std::string> {
        taken.push_back("find");
        if (failing == Step::FindFont) return std::nullopt;
        return std::string("/nowhere/found-by-fontconfig.ttf");
    };
    // Notes the requested name but opens kFont whatever was asked, so the made-up path still
    // yields a usable font. With Step::OpenFont every attempt fails, not just the first.
    steps.openFont = [&taken, failing, real](const std::string& file) -> TTF_Font* {
        taken.push_back("open " + file);
        return failing == Step::OpenFont ? nullptr : real.openFont(kFont);
    };
    steps.createPicture = [&taken, failing, real](int w, int h) -> SDL_Surface* {
        taken.push_back("picture");
        return failing == Step::Picture ? nullptr : real.createPicture(w, h);
    };
    steps.createWindow = [&taken, failing, real](const std::string& caption, int x, int y, int w,
                                                 int h) -> SDL_Window* {
        taken.push_back("window");
        return failing == Step::Window ? nullptr : real.createWindow(caption, x, y, w, h);
    };
    // Only notes the call, so a test that reaches the fallback has no second box to wait for.
    steps.fallbackBox = [&taken](SDL_Window*, const std::string&, const std::string&, bool) {
        taken.push_back("fallback");
    };
    return steps;
}

TEST_F(SdlMessageBox, EachFailingStepFallsBackAndTheBoxReturns) {
    // Two names may be tried: the looked-up one first, then the fixed path. A failed look-up goes
    // straight to the fixed path, and when opening fails both appear before "fallback".
    const std::string found = "open /nowhere/found-by-fontconfig.ttf", fixed = std::string("open ") + kFont;
    const struct {
        Step failing;
        std::vector<std::string> taken;
    } cases[] = {
        {Step::None, {"room", "find", found, "picture", "window"}},
        {Step::Room, {"room"}},
        {Step::FindFont, {"room", "find", fixed, "picture", "window"}},
        {Step::OpenFont, {"room", "find", found, fixed, "fallback"}},
        {Step::Picture, {"room", "find", found, "picture", "fallback"}},
        {Step::Window, {"room", "find", found, "picture", "window", "fallback"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> taken;
        // A box that opens is closed by the quit request, which stays for the main loop.
        PushQuit();
        sdl::RunMessageBox(
            nullptr, "Quarnby", "Fel i programet!", true, [](const SDL_Event&) {}, FailingAt(c.failing, taken));
        EXPECT_EQ(taken, c.taken) << "failing step " << int(c.failing);
        // SDL_HasEvent looks only at what is already queued, so pending events are gathered first.
        SDL_PumpEvents();
        // This must hold in every case, whether the box took the quit request as its reason to
        // close or never opened at all.
        EXPECT_TRUE(SDL_HasEvent(SDL_QUIT)) << "failing step " << int(c.failing);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
}

// Where the box's picture shows its OK button: the middle of the button's blue frame.
SDL_Point OkButtonOf(SDL_Surface* picture) {
    constexpr Uint32 kButtonBorder = 0x0078D7;
    // The bounds start inside out, so the first matching pixel sets all four. With no match, right
    // - left stays negative and the result is {-1, -1}.
    int left = picture->w, top = picture->h, right = -1, bottom = -1;
    for (int y = 0; y < picture->h; ++y) {
        // The pitch counts bytes, not pixels, so the row offset is added to a byte pointer before
        // the cast. Reading the row as Uint32 relies on a picture with 32 bits per pixel.
        const auto* row =
            reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(picture->pixels) + y * picture->pitch);
        // The mask drops the top byte, so alpha or padding bits don't affect the comparison.
        for (int x = 0; x < picture->w; ++x)
            if ((row[x] & 0xFFFFFF) == kButtonBorder)
                left = std::min(left, x), top = std::min(top, y), right = std::max(right, x),
                bottom = std::max(bottom, y);
    }
    // A frame spanning x 100 to 180 and y 60 to 84 gives the point (140, 72). A match 20 pixels
    // wide or less doesn't count as a button.
    return right - left > 20 ? SDL_Point{(left + right) / 2, (top + bottom) / 2} : SDL_Point{-1, -1};
}

void PushButton(Uint32 type, Uint32 window, Uint8 button, SDL_Point at) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = window;
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = at.x;
    e.button.y = at.y;
    SDL_PushEvent(&e);
}

// As soon as the box's window exists, a button is pressed at one place of it and let go at
// another; then comes an event for the program's own window, then a quit request. A box that
// the gesture dismissed has ended before the program's event.
TEST_F(SdlMessageBox, OnlyALeftClickPressedAndLetGoOnOkDismissesTheBox) {
    enum class At { Ok, Elsewhere };
    // The first case is the only one that dismisses the box. Each of the others changes a single
    // thing about it: where the press lands, where the release lands, or which button is used.
    const struct {
        const char* gesture;
        At press, release;
        Uint8 button;
        bool dismisses;
    } cases[] = {
        {"a click on OK", At::Ok, At::Ok, SDL_BUTTON_LEFT, true},
        {"a drag from elsewhere let go on OK", At::Elsewhere, At::Ok, SDL_BUTTON_LEFT, false},
        {"a drag from OK let go elsewhere", At::Ok, At::Elsewhere, SDL_BUTTON_LEFT, false},
        {"a right click on OK", At::Ok, At::Ok, SDL_BUTTON_RIGHT, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> taken;
        sdl::MessageBoxSteps steps = FailingAt(Step::None, taken);
        SDL_Surface* picture = nullptr;
        bool pushed = false;
        // `create` copies the earlier step before the assignment replaces it; calling
        // steps.createPicture inside would make the lambda call itself. The surface is remembered
        // because the window step searches its pixels for the button, so it must be created and
        // drawn before the window is.
        steps.createPicture = [&picture, create = steps.createPicture](int w, int h) { return picture = create(w, h); };
        steps.createWindow = [&, create = steps.createWindow](const std::string& caption, int x, int y, int w, int h) {
            SDL_Window* window = create(caption, x, y, w, h);
            const SDL_Point ok = picture ? OkButtonOf(picture) : SDL_Point{-1, -1};
            if (!window || ok.x < 0) return window;
            const SDL_Point elsewhere{2, 2};  // the box's corner, in its margin
            const Uint32 id = SDL_GetWindowID(window);
            PushButton(SDL_MOUSEBUTTONDOWN, id, c.button, c.press == At::Ok ? ok : elsewhere);
            PushButton(SDL_MOUSEBUTTONUP, id, c.button, c.release == At::Ok ? ok : elsewhere);
            SDL_Event programs{};
            programs.type = SDL_USEREVENT;
            SDL_PushEvent(&programs);
            // Ends a box that the gesture left open. Without it, the three cases that don't
            // dismiss would go on waiting for input.
            PushQuit();
            pushed = true;
            return window;
        };
        // Set when the box hands the program's event to the callback, which happens only if the
        // box is still running after the gesture.
        bool programsSeen = false;
        sdl::RunMessageBox(
            nullptr, "Quarnby", "Fel i programet!", true,
            [&](const SDL_Event& e) { programsSeen |= e.type == SDL_USEREVENT; }, steps);
        // Without this check, a run in which nothing was pushed would leave programsSeen false and
        // pass for a dismissal.
        ASSERT_TRUE(pushed) << "no box with an OK button was shown";
        // For the right click the event is seen, so !programsSeen is false and matches
        // `dismisses`. For the click on OK it isn't seen, and both sides are true.
        EXPECT_EQ(!programsSeen, c.dismisses) << c.gesture;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
}

TEST_F(SdlMessageBox, FontLookUpInAChildGivesItsAnswerOrNothingInTime) {
    // pause() returns after a handled signal, so the loop is what keeps this from ever giving an
    // answer.
    const auto kHang = []() -> std::string {
        for (;;) ::pause();
    };
    // The look-ups that abort or call _exit(3) must run outside the test's own process, or they
    // would end the whole test run. An empty answer has to come back as nullopt, not as an empty
    // string. Only the hanging case has to use up its timeout, so that one is short.
    const struct {
        const char* what;
        std::function<std::string()> lookUp;
        std::optional<std::string> expected;
        std::chrono::milliseconds timeout;  // ample for a child that ends by itself, on a busy machine too
    } cases[] = {
        {"answers", [] { return std::string(kFont); }, std::string(kFont), 10s},
        {"finds nothing", [] { return std::string(); }, std::nullopt, 10s},
        {"crashes", []() -> std::string { std::abort(); }, std::nullopt, 10s},
        {"fails", []() -> std::string { ::_exit(3); }, std::nullopt, 10s},
        {"never answers", kHang, std::nullopt, 300ms},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(sdl::FindInChildProcess(c.lookUp, c.timeout), c.expected) << c.what;
        // A loose ceiling, well above the longest timeout of 10 s, that shows the call comes back
        // without being tied to exact timing.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << c.what;
    }
}

TEST_F(SdlMessageBox, SigtermEndsTheFontLookUpAtOnceAndStaysForTheMainLoop) {
    const auto start = std::chrono::steady_clock::now();
    // raise() returns only after the handler has run, so the request is already noted when the
    // look-up starts. The fixture's SDL_Init must have installed that handler, since SIGTERM's
    // default action ends the process.
    std::raise(SIGTERM);  // SDL's handler notes it as a quit request
    EXPECT_EQ(sdl::FindInChildProcess(
                  []() -> std::string {
                      for (;;) ::pause();
                  },
                  120s),
              std::nullopt);
    // The look-up never answers and its timeout is 120 s, so returning within 30 s shows that the
    // signal ended it, not the timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    // Nothing pumps events here, so the quit event must already have been queued during the
    // look-up and left there.
    EXPECT_TRUE(SDL_HasEvent(SDL_QUIT));
}

}  // namespace
