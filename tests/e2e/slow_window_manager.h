// A window manager of the tests' own that is slow on purpose, as a real one is on a loaded
// machine: it answers frame requests and carries out map and configure requests only after
// set delays. It draws no frame: the frame's sides are numbers it announces on each window.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "process.h"

namespace e2e {

struct FrameSides {
    long left = 0, right = 0, top = 0, bottom = 0;
};

class SlowWindowManager {
public:
    struct Behaviour {
        FrameSides frame;
        // When set, it offers to answer _NET_REQUEST_FRAME_EXTENTS and does so this long after
        // each request; when not, it announces a window's frame only when it maps the window.
        std::optional<Milliseconds> answerAfter;
        // Map and configure requests are carried out this long after they came, in order.
        Milliseconds passOnAfter{0};
        // Frame requests that come this soon after it started are dropped, as a window
        // manager drops those that came before its event loop runs.
        Milliseconds deafFor{0};
    };

    // Takes over the screen of `display` on a connection of its own, served by a thread.
    SlowWindowManager(const std::string& display, const Behaviour& behaviour);
    ~SlowWindowManager();
    SlowWindowManager(const SlowWindowManager&) = delete;
    SlowWindowManager& operator=(const SlowWindowManager&) = delete;

    // Requests that come from now on are carried out this long after they came.
    void PassOnAfter(Milliseconds delay) { passOnAfterMs_ = delay.count(); }

private:
    void Serve();

    Display* display_ = nullptr;
    Behaviour behaviour_;
    std::atomic<long long> passOnAfterMs_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace e2e
