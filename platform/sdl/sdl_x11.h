// What the SDL backend asks of X11 directly: the window manager's frame and window roles.
#pragma once

#include <SDL.h>

namespace sdl {

struct FrameExtents {
    long left = 0, right = 0, top = 0, bottom = 0;
    bool Known() const { return (left | right | top | bottom) != 0; }
};

// SdlSystem, before SDL opens the display (SDL puts back at its end the handler it found):
// an error for a window already destroyed is let pass, where Xlib's own handler would end
// the program. SDL wakes its waits with messages to its newest window from a second
// connection, and one that reaches a message box just closed fails so, late. Other errors
// go to the handler there was. Drawing into a window that another client destroyed
// (BadDrawable) is let pass too, and a connection to the display that breaks (the client
// killed, the server gone) ends the program with status 0, as a close does.
void IgnoreVanishedWindows();
// SdlSystem's event loop: whether an X event (SDL's window-manager message) tells that
// another client destroyed that window.
bool DestroysWindow(SDL_Window* window, const SDL_SysWMmsg& message);
// CreateMainWindow and the message box: the frame a window manager will put around the
// still hidden window, asked for with _NET_REQUEST_FRAME_EXTENTS so that its size can be set
// before it is mapped. Nothing without a window manager or off X11, or when the window
// manager does not say it answers such requests; nothing either when it has not answered
// within a few seconds (it may answer later: see FrameExtentsChanged).
FrameExtents AskFrameExtents(SDL_Window* window);
// SdlSystem's event loop: whether an X event (SDL's window-manager message) tells that
// window's frame extents, and which; for a window manager that answers late.
bool FrameExtentsChanged(SDL_Window* window, const SDL_SysWMmsg& message, FrameExtents& extents);
// The message box: a dialog window for window managers, transient for owner (which may be
// null). Call before the window is shown.
void MakeDialog(SDL_Window* window, SDL_Window* owner);
// The message box: moves a window that is not mapped yet, also where window managers read the
// place of a window when they map it (WM_NORMAL_HINTS).
void MoveHiddenWindow(SDL_Window* window, int x, int y);
// The message box: whether a window manager runs (it then hands out the focus itself).
bool HasWindowManager(SDL_Window* window);

}  // namespace sdl
