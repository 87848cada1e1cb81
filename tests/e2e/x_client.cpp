/*
 * Polls and drives windows through one Xlib connection. Creation and map events on the root window
 * queue up in that connection; PumpEvents moves them into two lists, and the queries that read
 * those lists pump first, so they see what has arrived so far. Other questions go straight to the
 * server and report a vanished window as an empty result. Actions send their request and then
 * sync, or wait until the server shows the new state.
 */
#include "x_client.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace e2e {

namespace {

// Windows come and go under our feet (the program's message boxes, its exit): a request on
// a vanished window must fail quietly, not end the test run as Xlib's default handler does.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

XClient::XClient(const std::string& display) {
    // The handler belongs to the whole process, not to this connection, so it also covers any
    // other Xlib use in the test program.
    XSetErrorHandler(IgnoreXError);
    WaitUntil([&] { return (display_ = XOpenDisplay(display.c_str())) != nullptr; });
    // A throw here skips the destructor, which is fine as there is no connection to close yet.
    if (!display_) throw std::runtime_error("cannot connect to " + display);
    // Creation and mapping of every top-level window, in order.
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    // The event selection must have reached the server before the constructor returns, or a window
    // made right afterwards could be missed.
    XSync(display_, False);
}

XClient::~XClient() {
    for (Window window : own_) XDestroyWindow(display_, window);
    XCloseDisplay(display_);
}

std::optional<WindowProperty> XClient::Property(Window window, const char* name, Atom type) {
    // True means look up only: a name nobody has registered gives None instead of a new atom.
    const Atom property = XInternAtom(display_, name, True);
    if (property == None) return std::nullopt;  // no window has it
    WindowProperty result;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 4096 bytes of the value are read.
    if (XGetWindowProperty(display_, window, property, 0, 1024, False, type, &result.type, &result.format, &count,
                           &remaining, &data) != Success)
        return std::nullopt;
    // Success alone does not mean a match: a missing property reports type None, and one of
    // another type reports its actual type without its data.
    const bool found = data && result.type != None && (type == AnyPropertyType || result.type == type);
    if (found && result.format == 8) result.data.assign(data, data + count);
    if (found && result.format == 16)
        for (unsigned long i = 0; i < count; ++i) result.items.push_back(reinterpret_cast<const short*>(data)[i]);
    // Xlib hands out format 32 items as longs, 8 bytes each on 64-bit Linux, so the cast must be
    // to long and not to a 32-bit type.
    if (found && result.format == 32)
        result.items.assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + count);
    if (data) XFree(data);
    if (!found) return std::nullopt;
    return result;
}

std::optional<std::string> XClient::WindowName(Window window) {
    for (const char* name : {"_NET_WM_NAME", "WM_NAME"})
        if (const auto property = Property(window, name); property && property->format == 8)
            return std::string(property->data.begin(), property->data.end());
    return std::nullopt;
}

pid_t XClient::WindowPid(Window window) {
    const auto property = Property(window, "_NET_WM_PID", XA_CARDINAL);
    // A value of another format, or with more or fewer than one item, counts as not told.
    return property && property->format == 32 && property->items.size() == 1 ? pid_t(property->items[0]) : -1;
}

bool XClient::HasWindowManager() {
    const auto property = Property(DefaultRootWindow(display_), "_NET_SUPPORTING_WM_CHECK");
    return property && !property->items.empty();
}

void XClient::PumpEvents() {
    // XPending also flushes waiting requests and never blocks, so the loop ends once nothing more
    // has arrived.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == CreateNotify && event.xcreatewindow.parent == DefaultRootWindow(display_)) {
            created_.push_back(event.xcreatewindow.window);
        } else if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(display_)) {
            // Only the first mapping is kept; a window hidden and shown again is not listed twice.
            if (std::find(mapped_.begin(), mapped_.end(), event.xmap.window) == mapped_.end())
                mapped_.push_back(event.xmap.window);
        }
    }
}

std::vector<Window> XClient::CreatedWindows() {
    PumpEvents();
    std::vector<Window> result;
    // The server reports the test's own windows too, so they are filtered out here.
    for (Window window : created_)
        if (std::find(own_.begin(), own_.end(), window) == own_.end()) result.push_back(window);
    return result;
}

bool XClient::WasEverMapped(Window window) {
    PumpEvents();
    return std::find(mapped_.begin(), mapped_.end(), window) != mapped_.end();
}

Window XClient::TopLevelOf(Window window) {
    for (;;) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        // Climbs one parent at a time until the next one is the root. If the query fails, the last
        // window reached is the answer.
        if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return window;
        if (children) XFree(children);
        if (parent == root || parent == 0) return window;
        window = parent;
    }
}

std::optional<XClient::Geometry> XClient::WindowGeometry(Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    // The attributes give x and y relative to the parent, which may be a frame; translating the
    // window's origin to the root gives screen coordinates.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return Geometry{x, y, attributes.width, attributes.height, attributes.map_state == IsViewable};
}

bool XClient::WaitForMapState(Window window, bool viewable, Milliseconds timeout) {
    return WaitUntil(
        [&] {
            const auto geometry = WindowGeometry(window);
            // A window that no longer exists meets neither state, not even when waiting for it to
            // be hidden.
            return geometry && geometry->viewable == viewable;
        },
        timeout);
}

Image XClient::Capture(Window window) {
    Image result;
    const auto geometry = WindowGeometry(window);
    if (!geometry || !geometry->viewable) return result;
    XImage* image =
        XGetImage(display_, window, 0, 0, unsigned(geometry->width), unsigned(geometry->height), AllPlanes, ZPixmap);
    // The server refuses a window that is partly off the screen; the result is then empty, as for
    // a hidden one.
    if (!image) return result;
    result.width = geometry->width;
    result.height = geometry->height;
    result.pixels.resize(std::size_t(result.width) * std::size_t(result.height));
    // Pixels are stored row by row: in a 640 wide window, (2, 1) lands at index 642. The mask
    // keeps the low 24 bits.
    for (int y = 0; y < result.height; ++y)
        for (int x = 0; x < result.width; ++x)
            result.pixels[std::size_t(y) * std::size_t(result.width) + std::size_t(x)] =
                std::uint32_t(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return result;
}

bool XClient::Focus(Window window) {
    // Without a window manager nobody hands out the focus; it must be set explicitly.
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
    // The focus request has no reply and may be refused, so success is judged by asking who holds
    // the focus.
    return WaitUntil([&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus == window;
    });
}

void XClient::PressKey(unsigned long keysym, int times) {
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    for (int i = 0; i < times; ++i) {
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        // Flushing and pausing after each half sends press and release apart, not as one batch.
        // The keys go wherever the focus is, so call Focus first.
        XFlush(display_);
        std::this_thread::sleep_for(3ms);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XFlush(display_);
        std::this_thread::sleep_for(3ms);
    }
    XSync(display_, False);
}

void XClient::RequestClose(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the message goes to the client that created the window.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
}

Window XClient::CreateOwnWindow(int x, int y, int width, int height) {
    const int screen = DefaultScreen(display_);
    const Window window =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, unsigned(width), unsigned(height), 0,
                            BlackPixel(display_, screen), BlackPixel(display_, screen));
    // Recorded so that CreatedWindows leaves it out and the destructor destroys it.
    own_.push_back(window);
    XStoreName(display_, window, "e2e cover");
    XMapRaised(display_, window);
    XSync(display_, False);
    WaitForMapState(window, true);
    return window;
}

void XClient::UnmapOwnWindows(const std::vector<Window>& windows) {
    for (Window window : windows) XUnmapWindow(display_, window);
    XSync(display_, False);
    // Waiting starts only after every unmap is sent; waiting inside the first loop would split the
    // batch. The windows still exist and stay in own_.
    for (Window window : windows) WaitForMapState(window, false);
}

}  // namespace e2e
