// The tests' own connection to an X server: it finds and reads windows, reads their pixels
// back, and drives them with real key events.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "image.h"
#include "process.h"

namespace e2e {

// One property of a window as the server holds it.
struct WindowProperty {
    Atom type = None;
    int format = 0;                   // 8, 16 or 32 bits per item
    std::vector<unsigned char> data;  // format 8: the bytes
    std::vector<long> items;          // format 16 or 32: the items, one long each, as Xlib gives them
};

class XClient {
public:
    // Connects to `display`, waiting for a server that is still starting.
    explicit XClient(const std::string& display);
    ~XClient();  // destroys the windows of its own
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    Display* XDisplay() const { return display_; }

    // The property of `window`, if it has one of `type` (AnyPropertyType: of any type).
    std::optional<WindowProperty> Property(Window window, const char* name, Atom type = AnyPropertyType);
    // Its name: _NET_WM_NAME, else WM_NAME, of any type (SDL's message boxes store UTF-8).
    std::optional<std::string> WindowName(Window window);
    // The process that made the window, as it tells the window system (_NET_WM_PID); -1 if not told.
    pid_t WindowPid(Window window);
    // Whether a window manager has announced itself on the root window.
    bool HasWindowManager();

    // Top-level windows created since the connection was made, in order, other than its own.
    std::vector<Window> CreatedWindows();
    // Whether a window has been mapped at any time since the connection was made.
    bool WasEverMapped(Window window);
    // The top-level window that holds `window`: a window manager's frame, or `window` itself.
    Window TopLevelOf(Window window);
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;  // x and y on the screen
        bool viewable = false;
    };
    std::optional<Geometry> WindowGeometry(Window window);
    bool WaitForMapState(Window window, bool viewable, Milliseconds timeout = kWaitTimeout);
    // The window's pixels; empty when it is not viewable.
    Image Capture(Window window);

    // Gives the keyboard focus to `window` and waits until the server has moved it.
    bool Focus(Window window);
    // A real key press and release sent to the window that has the focus.
    void PressKey(unsigned long keysym, int times = 1);
    // Asks the window to close, as a window manager's close button does.
    void RequestClose(Window window);

    // A plain window of the test's own, mapped at (x, y) in screen coordinates, over the others.
    Window CreateOwnWindow(int x, int y, int width, int height);
    // Unmaps them in one batch, so that the program sees their Expose events together.
    void UnmapOwnWindows(const std::vector<Window>& windows);

private:
    void PumpEvents();

    Display* display_ = nullptr;
    std::vector<Window> created_;  // top-level windows in order of creation
    std::vector<Window> mapped_;   // windows in order of their first mapping
    std::vector<Window> own_;
};

}  // namespace e2e
