#include "platform/sdl/sdl_x11.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

// X11's headers define macros (None, Expose...): after every header of ours.
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#endif

namespace sdl {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

struct X11Window {
    Display* display = nullptr;
    ::Window window = 0;
};

// The window's X11 display and id; a null display off X11.
X11Window X11Of(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
    return {info.info.x11.display, info.info.x11.window};
}

// A window property of 32-bit items, at most max of them; empty when it is missing or of another type.
std::vector<long> ReadProperty(Display* display, ::Window window, Atom property, Atom type, unsigned long max) {
    Atom actualType = 0;
    int format = 0;
    unsigned long got = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> items;
    if (XGetWindowProperty(display, window, property, 0, long(max), False, type, &actualType, &format, &got, &after,
                           &data) != Success)
        return items;
    if (data && actualType == type && format == 32)
        items.assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + got);
    if (data) XFree(data);
    return items;
}

bool WindowManagerRuns(Display* display) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    return check != None && ReadProperty(display, DefaultRootWindow(display), check, XA_WINDOW, 1).size() == 1;
}

// Whether the window manager says it answers this request (its _NET_SUPPORTED list).
bool WindowManagerSupports(Display* display, const char* name) {
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", True);
    const Atom wanted = XInternAtom(display, name, True);
    if (supported == None || wanted == None) return false;
    const auto atoms = ReadProperty(display, DefaultRootWindow(display), supported, XA_ATOM, 4096);
    return std::find(atoms.begin(), atoms.end(), long(wanted)) != atoms.end();
}

FrameExtents ReadFrameExtents(Display* display, ::Window window) {
    const auto sides = ReadProperty(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 4);
    if (sides.size() != 4) return {};
    return {sides[0], sides[1], sides[2], sides[3]};
}

constexpr Uint32 kFrameAnswerMs = 5000;  // how long to wait for the frame's size
constexpr Uint32 kFrameResendMs = 250;   // how often to ask again meanwhile

XErrorHandler previousHandler = nullptr;

// A window or its pixels asked for after it went: BadWindow, or BadDrawable from drawing
// into a window that another client destroyed.
int PassVanishedWindows(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
    return previousHandler ? previousHandler(display, error) : 0;
}

// The connection to the display is gone (the client killed, the server ended): nothing can
// be shown any more, so the program ends as a close ends it. Xlib ends the program itself
// when this returns.
int EndAsClosed(Display*) {
    std::fflush(nullptr);
    ::_exit(0);
}

}  // namespace

void IgnoreVanishedWindows() {
    const XErrorHandler previous = XSetErrorHandler(PassVanishedWindows);
    if (previous != PassVanishedWindows) previousHandler = previous;
    XSetIOErrorHandler(EndAsClosed);
}

bool DestroysWindow(SDL_Window* window, const SDL_SysWMmsg& message) {
    if (message.subsystem != SDL_SYSWM_X11) return false;
    const XEvent& event = message.msg.x11.event;
    if (event.type != DestroyNotify) return false;
    const auto [display, xwindow] = X11Of(window);
    return display && event.xdestroywindow.window == xwindow;
}

FrameExtents AskFrameExtents(SDL_Window* window) {
    const auto [display, xwindow] = X11Of(window);
    if (!display || !WindowManagerRuns(display) || !WindowManagerSupports(display, "_NET_REQUEST_FRAME_EXTENTS"))
        return {};
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = xwindow;
    request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    // A window manager that says it answers does so at once, but one still starting may drop
    // the request (openbox discards what came before its event loop runs) and a loaded
    // machine slows it: the request is sent again until the answer comes.
    const Uint32 start = SDL_GetTicks();
    Uint32 lastSent = 0;
    for (bool first = true; SDL_GetTicks() - start < kFrameAnswerMs; first = false) {
        if (first || SDL_GetTicks() - lastSent >= kFrameResendMs) {
            XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                       &request);
            XFlush(display);
            lastSent = SDL_GetTicks();
        }
        const FrameExtents frame = ReadFrameExtents(display, xwindow);
        if (frame.Known()) return frame;
        SDL_Delay(5);
    }
    return {};
}

bool FrameExtentsChanged(SDL_Window* window, const SDL_SysWMmsg& message, FrameExtents& extents) {
    if (message.subsystem != SDL_SYSWM_X11) return false;
    const XEvent& event = message.msg.x11.event;
    if (event.type != PropertyNotify || event.xproperty.state != PropertyNewValue) return false;
    const auto [display, xwindow] = X11Of(window);
    if (!display || event.xproperty.window != xwindow ||
        event.xproperty.atom != XInternAtom(display, "_NET_FRAME_EXTENTS", False))
        return false;
    extents = ReadFrameExtents(display, xwindow);
    return extents.Known();
}

void MakeDialog(SDL_Window* window, SDL_Window* owner) {
    if (owner) SDL_SetWindowModalFor(window, owner);  // WM_TRANSIENT_FOR on X11
    const auto [display, xwindow] = X11Of(window);
    if (!display) return;
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(display, xwindow, type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dialog), 1);
    XFlush(display);
}

void MoveHiddenWindow(SDL_Window* window, int x, int y) {
    SDL_SetWindowPosition(window, x, y);
    const auto [display, xwindow] = X11Of(window);
    if (!display) return;
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    long supplied = 0;
    XGetWMNormalHints(display, xwindow, hints, &supplied);
    hints->x = x;
    hints->y = y;
    hints->flags |= USPosition;
    XSetWMNormalHints(display, xwindow, hints);
    XFree(hints);
    XFlush(display);
}

bool HasWindowManager(SDL_Window* window) {
    const auto [display, xwindow] = X11Of(window);
    return display && WindowManagerRuns(display);
}

#else

void IgnoreVanishedWindows() {}
bool DestroysWindow(SDL_Window*, const SDL_SysWMmsg&) { return false; }
FrameExtents AskFrameExtents(SDL_Window*) { return {}; }
bool FrameExtentsChanged(SDL_Window*, const SDL_SysWMmsg&, FrameExtents&) { return false; }
void MakeDialog(SDL_Window* window, SDL_Window* owner) {
    if (owner) SDL_SetWindowModalFor(window, owner);
}
void MoveHiddenWindow(SDL_Window* window, int x, int y) { SDL_SetWindowPosition(window, x, y); }
bool HasWindowManager(SDL_Window*) { return false; }

#endif

}  // namespace sdl
