// The scripted system: the system interface without a window system, for headless runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "main/main.h"
#include "toolkit/forms/system.h"

namespace test_support {

// Feeds scripted events, records message boxes and keeps the client area in memory.
// When the script has run out, waiting for an event gives a close request.
class TestSystem : public toolkit::TSystem {
public:
    struct Box {
        std::string caption;
        std::string text;
        toolkit::TMessageIcon icon;
    };

    TSize clientSize{kBufferWidth, kBufferHeight};  // as the game's window has it: its frames fill it
    std::deque<toolkit::TSystemEvent> events;
    std::vector<Box> boxes;
    std::vector<std::string> log;  // "create", "show", "box", "wait", "present" in order
    std::vector<TRect> presented;
    std::uint32_t now = 0;        // the millisecond clock
    std::uint32_t clockStep = 0;  // added to the clock each time it is read
    TRect outer;
    std::string caption;
    // Called at every poll, before the script is looked at: lets a test act mid-run.
    std::function<void(TestSystem&)> onPoll;
    // Called while a message box is open.
    std::function<void(const Box&)> onMessageBox;
    // Handed to the main window while a message box is open, in order.
    std::vector<toolkit::TSystemEvent> eventsWhileBoxOpen;
    // Polls and waits for events left before the loop is taken to run on for ever: the next
    // one throws std::runtime_error, so that a Run() that never ends fails at once instead of
    // hanging the test. Unbounded unless a test sets it.
    std::size_t eventCallsLeft = SIZE_MAX;

    void CreateMainWindow(const TRect& outerRect, const std::string& windowCaption) override;
    void ShowMainWindow() override { log.push_back("show"); }
    TSize ClientSize() override { return clientSize; }
    toolkit::TPixels ClientPixels() override;
    void PresentClient(const TRect& area) override;
    bool PollEvent(toolkit::TSystemEvent& event) override;
    void WaitEvent(toolkit::TSystemEvent& event) override;
    void MessageBox(const std::string& boxCaption, const std::string& text, toolkit::TMessageIcon icon,
                    const std::function<void(const toolkit::TSystemEvent&)>& serveMainWindow) override;
    std::uint32_t Milliseconds() override { return now += clockStep; }

    std::uint32_t Pixel(int x, int y);
    void Key(Word key, TShiftState shift = 0) {
        events.push_back({toolkit::TSystemEvent::Kind::KeyDown, {}, key, shift});
    }

private:
    void CountEventCall();

    std::vector<std::uint32_t> client_;
};

}  // namespace test_support
