/*
 * Plays a window manager that acts late. The constructor claims the root window, publishes what it
 * supports and then starts a thread running Serve(), which turns incoming events into queued
 * actions with a due time and runs them when it comes. From then on only that thread uses the X
 * connection, until the destructor has joined it; other threads reach it just through the atomics
 * stop_ and passOnAfterMs_.
 */
#include "slow_window_manager.h"

#include <poll.h>

#include <chrono>
#include <deque>
#include <functional>
#include <stdexcept>
#include <vector>

#include <X11/Xatom.h>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

struct Pending {
    Clock::time_point due;
    std::function<void()> action;
};

// Runs the actions whose time has come, in the order they were queued.
void RunDue(std::deque<Pending>& queue) {
    // Stops at the first action not yet due, which keeps the order: if the delay drops from 200 ms
    // to 0 between two requests, the second still waits for the first.
    while (!queue.empty() && queue.front().due <= Clock::now()) {
        queue.front().action();
        queue.pop_front();
    }
}

void AnnounceFrame(Display* display, Window window, const FrameSides& frame) {
    // Xlib takes 32-bit property data as an array of long, even where long has 64 bits.
    const long sides[4] = {frame.left, frame.right, frame.top, frame.bottom};
    XChangeProperty(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(sides), 4);
}

// Moves and resizes the window as asked; stacking is of no concern here.
void CarryOut(Display* display, const XConfigureRequestEvent& request) {
    XWindowChanges changes{};
    changes.x = request.x;
    changes.y = request.y;
    changes.width = request.width;
    changes.height = request.height;
    changes.border_width = request.border_width;
    // The sibling and stacking bits are masked out because those fields of `changes` are never
    // filled in.
    const unsigned mask = unsigned(request.value_mask) & unsigned(CWX | CWY | CWWidth | CWHeight | CWBorderWidth);
    XConfigureWindow(display, request.window, mask, &changes);
}

}  // namespace

SlowWindowManager::SlowWindowManager(const std::string& display, const Behaviour& behaviour)
    : behaviour_(behaviour), passOnAfterMs_(behaviour.passOnAfter.count()) {
    display_ = XOpenDisplay(display.c_str());
    if (!display_) throw std::runtime_error("cannot connect to " + display);
    const Window root = DefaultRootWindow(display_);
    // From here on, other clients' map and configure requests for children of the root arrive as
    // events instead of taking effect. The X server grants this to one client at a time.
    XSelectInput(display_, root, SubstructureRedirectMask | SubstructureNotifyMask);

    // Announced as window managers do: a check window, and the requests it answers.
    const Window check = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom checkAtom = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    for (Window holder : {root, check})
        XChangeProperty(display_, holder, checkAtom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check), 1);
    const std::string name = "slow";
    XChangeProperty(display_, check, XInternAtom(display_, "_NET_WM_NAME", False),
                    XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name.data()), int(name.size()));
    std::vector<Atom> supported = {XInternAtom(display_, "_NET_FRAME_EXTENTS", False)};
    // Offered only when Serve() will also answer such requests.
    if (behaviour_.answerAfter) supported.push_back(XInternAtom(display_, "_NET_REQUEST_FRAME_EXTENTS", False));
    XChangeProperty(display_, root, XInternAtom(display_, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(supported.data()), int(supported.size()));
    // The server has handled all of this before the constructor returns, so a client started
    // afterwards finds the manager in place.
    XSync(display_, False);
    thread_ = std::thread([this] { Serve(); });
}

SlowWindowManager::~SlowWindowManager() {
    stop_ = true;
    // The thread must be finished before the connection it uses is closed. Actions still queued
    // are dropped.
    thread_.join();
    XCloseDisplay(display_);
}

void SlowWindowManager::Serve() {
    const Atom frameRequest = XInternAtom(display_, "_NET_REQUEST_FRAME_EXTENTS", False);
    const auto hearsFrom = Clock::now() + behaviour_.deafFor;
    const auto announce = [this](Window window) { AnnounceFrame(display_, window, behaviour_.frame); };
    std::deque<Pending> answers, requests;
    while (!stop_) {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            const auto now = Clock::now();
            // The delay is fixed as the event is read, so PassOnAfter() does not alter requests
            // already queued.
            const auto passOnAt = now + Milliseconds(passOnAfterMs_);
            if (event.type == ClientMessage && event.xclient.message_type == frameRequest) {
                if (behaviour_.answerAfter && now >= hearsFrom)
                    answers.push_back({now + *behaviour_.answerAfter,
                                       [announce, window = event.xclient.window] { announce(window); }});
            } else if (event.type == MapRequest) {
                // The frame is announced before the window is mapped, so a client that sees the
                // mapping can already read the sides.
                requests.push_back({passOnAt, [this, announce, window = event.xmaprequest.window] {
                                        announce(window);
                                        XMapWindow(display_, window);
                                    }});
            } else if (event.type == ConfigureRequest) {
                // The request is copied into the action, as `event` is gone by the time it runs.
                requests.push_back(
                    {passOnAt, [this, configure = event.xconfigurerequest] { CarryOut(display_, configure); }});
            }
        }
        // Separate queues keep a slow map request from holding up an answer that is due sooner.
        RunDue(answers);
        RunDue(requests);
        XFlush(display_);
        // Waits 2 ms at most, so due actions and stop_ are noticed even when no event comes.
        pollfd connection{ConnectionNumber(display_), POLLIN, 0};
        ::poll(&connection, 1, 2);
    }
}

}  // namespace e2e
