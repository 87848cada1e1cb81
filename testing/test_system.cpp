/*
 * Plays the window system's part from memory: events come from a queue, and boxes, presented areas
 * and the order of calls are recorded for the test to read. Polls and waits both pass through
 * CountEventCall, which bounds a loop that does not end.
 */
#include "testing/test_system.h"

#include <stdexcept>
#include <utility>

namespace test_support {

void TestSystem::CreateMainWindow(const TRect& outerRect, const std::string& windowCaption) {
    outer = outerRect;
    caption = windowCaption;
    log.push_back("create");
}

toolkit::TPixels TestSystem::ClientPixels() {
    // Sized at each call, so a change of clientSize takes effect; it may also move the pixels,
    // which makes an earlier pointer stale.
    client_.resize(std::size_t(clientSize.cx) * std::size_t(clientSize.cy));
    return {client_.data(), clientSize.cx, clientSize.cy, clientSize.cx};
}

void TestSystem::PresentClient(const TRect& area) {
    log.push_back("present");
    presented.push_back(area);
}

void TestSystem::CountEventCall() {
    if (eventCallsLeft == 0) throw std::runtime_error("the message loop runs on past its bound of event calls");
    --eventCallsLeft;
}

bool TestSystem::PollEvent(toolkit::TSystemEvent& event) {
    CountEventCall();
    if (onPoll) onPoll(*this);
    if (events.empty()) return false;
    event = events.front();
    events.pop_front();
    return true;
}

void TestSystem::WaitEvent(toolkit::TSystemEvent& event) {
    CountEventCall();
    log.push_back("wait");
    if (events.empty()) {
        event = {toolkit::TSystemEvent::Kind::CloseRequest};
        return;
    }
    event = events.front();
    events.pop_front();
}

void TestSystem::MessageBox(const std::string& boxCaption, const std::string& text, toolkit::TMessageIcon icon,
                            const std::function<void(const toolkit::TSystemEvent&)>& serveMainWindow) {
    log.push_back("box");
    boxes.push_back({boxCaption, text, icon});
    // The list is emptied before it is served, so a box opened by one of these events does not
    // serve them again.
    for (const toolkit::TSystemEvent& event : std::exchange(eventsWhileBoxOpen, {})) serveMainWindow(event);
    if (onMessageBox) onMessageBox(boxes.back());
}

std::uint32_t TestSystem::Pixel(int x, int y) {
    const toolkit::TPixels p = ClientPixels();
    return p.Data[std::size_t(y) * p.Pitch + x];
}

}  // namespace test_support
