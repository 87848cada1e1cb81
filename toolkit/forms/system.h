// The system interface: all that the toolkit asks of the machine's window system.
// The SDL backend provides it for the program; tests provide a scripted one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "toolkit/pictures/types.h"

namespace toolkit {

struct TSystemEvent {
    // Named so as not to collide with the X11 macros Expose, FocusIn and FocusOut.
    enum class Kind { CloseRequest, Damage, KeyDown, Activate, Deactivate, Resize };
    Kind kind = Kind::CloseRequest;
    TRect area;             // Damage: the damaged part of the client area; empty: all of it
    Word key = 0;           // KeyDown: virtual-key code, 0 for keys without one
    TShiftState shift = 0;  // KeyDown: modifiers held
};

enum class TMessageIcon { NoIcon, Stop };

class TSystem {
public:
    virtual ~TSystem() = default;

    // TForm's constructor: make the main window, hidden, with its outer rectangle and caption.
    virtual void CreateMainWindow(const TRect& outer, const std::string& caption) = 0;
    // TApplication::Run, before the loop starts: show the main window.
    virtual void ShowMainWindow() = 0;
    // TForm::ClientWidth and ClientHeight: the client area's size right now.
    virtual TSize ClientSize() = 0;
    // TForm's canvas: the client area's pixels, valid until the next event is taken.
    virtual TPixels ClientPixels() = 0;
    // TApplication, after a handler drew on the form's canvas: put that area on screen.
    virtual void PresentClient(const TRect& area) = 0;
    // TApplication's message loop: take the next waiting event without blocking.
    virtual bool PollEvent(TSystemEvent& event) = 0;
    // TApplication's idle step when no timer runs: block until an event comes, and take it.
    virtual void WaitEvent(TSystemEvent& event) = 0;
    // TApplication::ShowException and ShowMessage: a modal box with one OK button that Enter,
    // Esc and the close box also dismiss; returns once it is dismissed. text is UTF-8
    // (toolkit::BoxText). While the box is open the main window takes no keys and no close
    // request; its Damage, Resize, Activate and Deactivate events go to serveMainWindow at
    // once, so that it is repainted.
    virtual void MessageBox(const std::string& caption, const std::string& text, TMessageIcon icon,
                            const std::function<void(const TSystemEvent&)>& serveMainWindow) = 0;
    // TDXTimer: the system's millisecond clock.
    virtual std::uint32_t Milliseconds() = 0;
};

}  // namespace toolkit
