// The application and its forms: the title, the error box, the message loop and the frame timer.
#include <gtest/gtest.h>

#include <stdexcept>

#include "testing/test_system.h"
#include "toolkit/files/exceptions.h"
#include "toolkit/forms/forms.h"

using namespace test_support;
using namespace toolkit;  // the toolkit's helpers under test

namespace {

using Kind = toolkit::TSystemEvent::Kind;

// The directory goes before the dot is looked for, so "dir.d/Prog" gives "Prog", and the name ends
// at its first dot, so "game.data.exe" gives "game". Only a name wholly in capitals is recased:
// "GAME" becomes "Game", while "quarnby" keeps its small q.
TEST(Title, IsMadeFromTheProgramFileName) {
    const std::pair<const char*, const char*> cases[] = {
        {"GAME.EXE", "Game"},
        {"game.data.exe", "game"},
        {"/usr/local/bin/Quarnby", "Quarnby"},
        {"./QUARNBY", "Quarnby"},
        {"quarnby", "quarnby"},
        {"dir.d/Prog", "Prog"},
        {"", ""},
    };
    for (const auto& [file, title] : cases) EXPECT_EQ(TitleFromProgramFile(file), title) << file;
}

// The last byte decides. '!' (0x21) and the apostrophe (0x27) sort before '.' (0x2E), and a full
// stop does not sort after itself, so "Done." is not doubled. The \xA9 case holds only if bytes
// compare as unsigned: as a signed char it would be -87 and get no full stop. An empty message has
// no last byte and stays empty.
TEST(ErrorBox, AddsAFullStopAfterCharactersThatSortAfterIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"File not found", "File not found."},
        {"'12 ' is not a valid integer value", "'12 ' is not a valid integer value."},
        {"Done.", "Done."},
        {"Stop!", "Stop!"},
        {"a-", "a-"},   // '-' sorts before '.'
        {"a/", "a/."},  // '/' sorts after '.'
        {"I/O error 5", "I/O error 5."},
        {"", ""},
        {"\xC3\xA9", "\xC3\xA9."},  // bytes above 0x7F sort after '.'
    };
    for (const auto& [message, shown] : cases) EXPECT_EQ(ErrorBoxText(message), shown) << message;
}

// A window whose handlers count what happens and can be told to fail.
class ProbeForm : public TForm {
public:
    // The handlers capture this, so they are valid only while the form stays at its address.
    explicit ProbeForm(TApplication& owner) : TForm(owner, {10, 20, 300, 200, "Probe", clBtnFace}), timer(owner) {
        timer.Interval = 0;
        // The tick and its lag are recorded before the handler can throw, so a failed tick still
        // counts.
        timer.OnTimer = [this](TObject*, int lag) {
            ++ticks;
            lags.push_back(lag);
            if (failTick) throw Exception("tick failed");
            if (stopAfterTicks && ticks >= stopAfterTicks) Close();
        };
        OnCreate = [](TObject*) {
            if (failCreate) throw Exception("cannot load");
        };
        // The key is noted before the throw, so a test can tell that a failing key did reach the
        // handler.
        OnKeyDown = [this](TObject*, Word& key, TShiftState) {
            keys.push_back(key);
            if (key == 'X') throw std::runtime_error("key failed");
        };
        OnPaint = [this](TObject*) {
            clips.push_back(Canvas().ClipRect());
            Canvas().FillRect(Canvas().ClipRect());
        };
    }

    // Static because OnCreate runs before CreateForm has returned, when a test has no form to set
    // a flag on. The value outlives a test, so SetUp clears it.
    static inline bool failCreate = false;
    TDXTimer timer;
    int ticks = 0;
    // Zero means the form never closes itself.
    int stopAfterTicks = 0;
    bool failTick = false;
    std::vector<int> lags;
    std::vector<Word> keys;
    std::vector<TRect> clips;
};

// The application holds on to the system it is given, so system is declared first: it is built
// before app and destroyed after it.
struct LoopTest : ::testing::Test {
    TestSystem system;
    TApplication app{system, "/opt/games/Quarnby"};
    ProbeForm* form = nullptr;

    void SetUp() override {
        ProbeForm::failCreate = false;
        // The same size as the form's, so a repaint of the whole client is {0, 0, 300, 200}.
        system.clientSize = {300, 200};
        system.eventCallsLeft = 1000;  // a Run() that never ends fails
    }
    void Create() { app.CreateForm(form); }
};

TEST_F(LoopTest, CreationErrorIsShownBeforeTheWindowIsShownAndCreationGoesOn) {
    ProbeForm::failCreate = true;
    Create();
    // The pointer is set even though OnCreate threw: the error is reported and the form is kept.
    ASSERT_NE(form, nullptr);
    app.Terminate();  // the loop shows the window only if it runs
    form->timer.Enabled = false;
    ASSERT_EQ(system.boxes.size(), 1u);
    EXPECT_EQ(system.boxes[0].caption, "Quarnby");
    EXPECT_EQ(system.boxes[0].text, "cannot load.");
    EXPECT_EQ(system.boxes[0].icon, toolkit::TMessageIcon::Stop);
    // No "show" stands in the log, so the box came up before the window did.
    EXPECT_EQ(system.log, (std::vector<std::string>{"create", "box"}));
}

TEST_F(LoopTest, ShowsTheWindowThenTicksAtEveryIdleStepUntilClosed) {
    Create();
    form->stopAfterTicks = 5;
    system.clockStep = 7;
    app.Run();
    EXPECT_EQ(system.log.front(), "create");
    EXPECT_EQ(system.log.at(1), "show");
    EXPECT_EQ(form->ticks, 5);
    // Interval 0: LagCount is the milliseconds since the previous tick, at least 1.
    for (int lag : form->lags) EXPECT_EQ(lag, 7);
    EXPECT_EQ(std::count(system.log.begin(), system.log.end(), "wait"), 0) << "a running timer never waits";
}

// With the clock standing still the measured difference is 0, which the timer raises to 1.
TEST_F(LoopTest, LagCountIsAtLeastOne) {
    Create();
    form->stopAfterTicks = 3;
    system.clockStep = 0;
    app.Run();
    EXPECT_EQ(form->lags, (std::vector<int>{1, 1, 1}));
}

TEST_F(LoopTest, TimerPausesWhileTheApplicationIsInactive) {
    Create();
    // Each HandleMessage takes one queued event, and only a call that finds the queue empty is an
    // idle step. Two events therefore need three calls to reach idle.
    system.events = {{Kind::Deactivate}, {Kind::KeyDown, {}, 'A'}};
    app.HandleMessage();  // deactivate
    EXPECT_FALSE(app.Active());
    app.HandleMessage();  // key
    app.HandleMessage();  // idle: no tick, waits for the next event
    EXPECT_EQ(form->ticks, 0);
    EXPECT_EQ(system.log.back(), "wait");

    // The first call takes the activation and the second is idle, which gives exactly one tick.
    system.events = {{Kind::Activate}};
    app.HandleMessage();
    app.HandleMessage();
    EXPECT_TRUE(app.Active());
    EXPECT_EQ(form->ticks, 1);
}

TEST_F(LoopTest, ErrorsOutOfHandlersAreReportedAndTheLoopGoesOn) {
    Create();
    int ticksWhileBoxOpen = -1;
    // Copies the tick count at the moment the box is shown, since by the end of the test later
    // ticks would hide one made too early.
    system.onMessageBox = [&](const TestSystem::Box&) { ticksWhileBoxOpen = form->ticks; };
    system.events = {{Kind::KeyDown, {}, 'X'}, {Kind::KeyDown, {}, 'A'}};
    app.HandleMessage();
    ASSERT_EQ(system.boxes.size(), 1u);
    EXPECT_EQ(system.boxes[0].text, "key failed.");
    EXPECT_EQ(ticksWhileBoxOpen, 0);
    // The first call delivers 'A', the second finds nothing queued and ticks once.
    app.HandleMessage();
    app.HandleMessage();
    EXPECT_EQ(form->keys, (std::vector<Word>{'X', 'A'}));
    EXPECT_EQ(form->ticks, 1) << "the loop goes on ticking after the error";

    // Both idle steps tick and fail, which takes the ticks from 1 to 3 and the boxes from 1 to 3.
    form->failTick = true;
    app.HandleMessage();
    app.HandleMessage();
    EXPECT_EQ(form->ticks, 3);
    ASSERT_EQ(system.boxes.size(), 3u);
    EXPECT_EQ(system.boxes[2].text, "tick failed.");
    EXPECT_FALSE(app.Terminated());
}

TEST_F(LoopTest, PaintClipsToTheDamagedAreaAndPresentsIt) {
    Create();
    form->timer.Enabled = false;
    // One area inside the client, one reaching past it, which is cut to 300 by 200, and an empty
    // one, which stands for the whole client.
    system.events = {{Kind::Damage, {10, 20, 50, 60}}, {Kind::Damage, {250, 150, 400, 400}}, {Kind::Damage, {}}};
    for (int i = 0; i < 3; ++i) app.HandleMessage();
    const std::vector<TRect> expected{{10, 20, 50, 60}, {250, 150, 300, 200}, {0, 0, 300, 200}};
    EXPECT_EQ(form->clips, expected);
    EXPECT_EQ(system.presented, expected);
    EXPECT_EQ(system.Pixel(10, 20), clBtnFace);
    EXPECT_EQ(form->Canvas().ClipRect(), (TRect{0, 0, 300, 200})) << "outside painting: the whole client";
}

TEST_F(LoopTest, CloseRequestAndAltF4EndTheLoop) {
    const std::vector<std::vector<toolkit::TSystemEvent>> closings{
        {{Kind::CloseRequest}},
        {{Kind::KeyDown, {}, VK_F4, ssAlt}},
    };
    // Run leaves the application terminated, so each way of closing gets a system and an
    // application of its own.
    for (const auto& events : closings) {
        TestSystem s;
        TApplication a(s, "Quarnby");
        ProbeForm* f = nullptr;
        a.CreateForm(f);
        f->timer.Enabled = false;
        s.eventCallsLeft = 1000;
        s.events.assign(events.begin(), events.end());
        // Queued behind the closing event and never to be delivered. Alt+F4 itself reaches
        // OnKeyDown, so one key is expected there and none for the close request; a delivered 'B'
        // would make it two and one.
        s.events.push_back({Kind::KeyDown, {}, 'B'});
        a.Run();
        EXPECT_TRUE(a.Terminated());
        EXPECT_EQ(f->keys.size(), events[0].kind == Kind::KeyDown ? 1u : 0u);
    }
}

TEST_F(LoopTest, F4WithoutAltDoesNotClose) {
    Create();
    form->timer.Enabled = false;
    system.events = {{Kind::KeyDown, {}, VK_F4, 0}};
    app.HandleMessage();
    EXPECT_FALSE(app.Terminated());
}

// ---- While a message box is open ----

// A main window that records what reaches it.
class CountingForm : public TForm {
public:
    explicit CountingForm(TApplication& owner) : TForm(owner, {0, 0, 300, 200, "Count", clBtnFace}), timer(owner) {
        timer.Interval = 0;
        timer.OnTimer = [this](TObject*, int) {
            ++ticks;
            // The flag is cleared before the throw, so only one tick fails and only one box opens.
            if (failTick) {
                failTick = false;
                throw Exception("tick failed");
            }
        };
        OnKeyDown = [this](TObject*, Word& key, TShiftState) { keys.push_back(key); };
        OnPaint = [this](TObject*) {
            clips.push_back(Canvas().ClipRect());
            Canvas().FillRect(Canvas().ClipRect());
        };
    }
    TDXTimer timer;
    bool failTick = false;
    int ticks = 0;
    std::vector<Word> keys;
    std::vector<TRect> clips;
};

TEST(ModalBox, MainWindowIsRepaintedButTakesNoKeysNoCloseAndNoTicksWhileTheBoxIsOpen) {
    TestSystem system;
    system.clientSize = {300, 200};
    TApplication app(system, "/opt/Quarnby");
    CountingForm* form = nullptr;
    app.CreateForm(form);
    system.eventsWhileBoxOpen = {{Kind::KeyDown, {}, VK_RIGHT},
                                 {Kind::Damage, {10, 10, 40, 30}},
                                 {Kind::CloseRequest},
                                 {Kind::Deactivate},
                                 {Kind::Resize}};
    int ticksWhileOpen = -1;
    system.onMessageBox = [&](const TestSystem::Box&) { ticksWhileOpen = form->ticks; };
    form->failTick = true;

    testing::internal::CaptureStderr();
    app.HandleMessage();  // idle: the tick fails and the box opens
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Quarnby: tick failed.\n");

    ASSERT_EQ(system.boxes.size(), 1u);
    EXPECT_EQ(system.boxes[0].icon, toolkit::TMessageIcon::Stop);
    // The one tick is the failing one that opened the box, counted before it threw.
    EXPECT_EQ(ticksWhileOpen, 1) << "no tick while the box is open";
    EXPECT_TRUE(form->keys.empty());
    EXPECT_FALSE(app.Terminated());
    EXPECT_FALSE(app.Active()) << "activation is still followed";
    // The first clip is the damaged area, the second comes from the resize, which repaints the
    // whole client.
    EXPECT_EQ(form->clips, (std::vector<TRect>{{10, 10, 40, 30}, {0, 0, 300, 200}}));
    EXPECT_EQ(system.presented, (std::vector<TRect>{{10, 10, 40, 30}, {0, 0, 300, 200}}))
        << "each repaint goes on screen at once";
    EXPECT_EQ(system.Pixel(20, 20), clBtnFace);
}

TEST(ModalBox, ShowMessageWritesTheShownTextToStandardError) {
    TestSystem system;
    TApplication app(system, "/opt/Quarnby");
    testing::internal::CaptureStderr();
    app.ShowMessage("Fel i programet!");
    // \xE9 followed by 't' is not valid UTF-8, so it is read as Windows-1252 and becomes \xC3\xA9,
    // both in the box and on standard error.
    app.ShowMessage("'\xE9t\xE9' is not a valid integer value.");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Quarnby: Fel i programet!\nQuarnby: '\xC3\xA9t\xC3\xA9' is not a valid integer value.\n");
    ASSERT_EQ(system.boxes.size(), 2u);
    EXPECT_EQ(system.boxes[0].icon, toolkit::TMessageIcon::NoIcon);
    EXPECT_EQ(system.boxes[1].text, "'\xC3\xA9t\xC3\xA9' is not a valid integer value.");
}

}  // namespace
