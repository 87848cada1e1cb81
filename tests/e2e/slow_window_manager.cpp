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
    while (!queue.empty() && queue.front().due <= Clock::now()) {
        queue.front().action();
        queue.pop_front();
    }
}

void AnnounceFrame(Display* display, Window window, const FrameSides& frame) {
    const long sides[4] = {frame.left, frame.right, frame.top, frame.bottom};
    XChangeProperty(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(sides), 4);
}

}  // namespace

SlowWindowManager::SlowWindowManager(const std::string& display, const Behaviour& behaviour)
    : behaviour_(behaviour), passOnAfterMs_(behaviour.passOnAfter.count()) {
    display_ = XOpenDisplay(display.c_str());
    if (!display_) throw std::runtime_error("cannot connect to " + display);
    const Window root = DefaultRootWindow(display_);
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
    if (behaviour_.answerAfter) supported.push_back(XInternAtom(display_, "_NET_REQUEST_FRAME_EXTENTS", False));
    XChangeProperty(display_, root, XInternAtom(display_, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(supported.data()), int(supported.size()));
    XSync(display_, False);
    thread_ = std::thread([this] { Serve(); });
}

SlowWindowManager::~SlowWindowManager() {
    stop_ = true;
    thread_.join();
    XCloseDisplay(display_);
}

void SlowWindowManager::Serve() {
    const Atom request = XInternAtom(display_, "_NET_REQUEST_FRAME_EXTENTS", False);
    const auto hearsFrom = Clock::now() + behaviour_.deafFor;
    std::deque<Pending> answers, requests;
    while (!stop_) {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            const auto now = Clock::now();
            if (event.type == ClientMessage && event.xclient.message_type == request && behaviour_.answerAfter &&
                now >= hearsFrom) {
                const Window window = event.xclient.window;
                answers.push_back(
                    {now + *behaviour_.answerAfter, [this, window] { AnnounceFrame(display_, window, behaviour_.frame); }});
            } else if (event.type == MapRequest) {
                const Window window = event.xmaprequest.window;
                requests.push_back({now + Milliseconds(passOnAfterMs_), [this, window] {
                                        AnnounceFrame(display_, window, behaviour_.frame);
                                        XMapWindow(display_, window);
                                    }});
            } else if (event.type == ConfigureRequest) {
                const XConfigureRequestEvent configure = event.xconfigurerequest;
                requests.push_back({now + Milliseconds(passOnAfterMs_), [this, configure] {
                                        XWindowChanges changes{};
                                        changes.x = configure.x;
                                        changes.y = configure.y;
                                        changes.width = configure.width;
                                        changes.height = configure.height;
                                        changes.border_width = configure.border_width;
                                        // Place and size only: stacking is of no concern here.
                                        const unsigned mask = unsigned(configure.value_mask) &
                                                              unsigned(CWX | CWY | CWWidth | CWHeight | CWBorderWidth);
                                        XConfigureWindow(display_, configure.window, mask, &changes);
                                    }});
            }
        }
        RunDue(answers);
        RunDue(requests);
        XFlush(display_);
        pollfd connection{ConnectionNumber(display_), POLLIN, 0};
        ::poll(&connection, 1, 2);
    }
}

}  // namespace e2e
