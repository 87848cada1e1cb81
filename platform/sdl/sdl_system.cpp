// The desktop backend: the system interface spoken to SDL2 and, for what SDL leaves out (the
// window manager's frame, damaged rectangles), to X11 directly. The only code that includes
// either's headers.
#include "platform/sdl/sdl_system.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "toolkit/exceptions.h"

// SDL's window-manager events bring X11's own headers, whose macros (None, Expose...)
// must come after every header of ours.
#include <SDL.h>
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#endif

namespace {

toolkit::Word VirtualKey(SDL_Keycode key) {
    switch (key) {
        case SDLK_LEFT: return VK_LEFT;
        case SDLK_UP: return VK_UP;
        case SDLK_RIGHT: return VK_RIGHT;
        case SDLK_DOWN: return VK_DOWN;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return VK_RETURN;
        case SDLK_ESCAPE: return VK_ESCAPE;
        case SDLK_SPACE: return VK_SPACE;
        case SDLK_TAB: return VK_TAB;
        case SDLK_BACKSPACE: return VK_BACK;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return 16;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return 17;
        case SDLK_LALT:
        case SDLK_RALT: return 18;
        default: break;
    }
    if (key >= SDLK_a && key <= SDLK_z) return toolkit::Word('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return toolkit::Word('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12) return toolkit::Word(VK_F1 + (key - SDLK_F1));
    return 0;
}

TShiftState ShiftState(Uint16 mod) {
    TShiftState shift = 0;
    if (mod & KMOD_SHIFT) shift |= ssShift;
    if (mod & KMOD_ALT) shift |= ssAlt;
    if (mod & KMOD_CTRL) shift |= ssCtrl;
    return shift;
}

#if defined(SDL_VIDEO_DRIVER_X11)
struct FrameExtents {
    long left = 0, right = 0, top = 0, bottom = 0;
};

// Reads a window property of 32-bit items; false unless it holds exactly count of them.
bool ReadProperty(Display* display, ::Window window, Atom property, Atom type, long* items, unsigned long count) {
    Atom actualType = 0;
    int format = 0;
    unsigned long got = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, long(count), False, type, &actualType, &format, &got,
                           &after, &data) != Success)
        return false;
    const bool ok = data && actualType == type && format == 32 && got == count;
    if (ok) std::copy_n(reinterpret_cast<const long*>(data), count, items);
    if (data) XFree(data);
    return ok;
}

// The frame a window manager will put around the still hidden window, asked for with
// _NET_REQUEST_FRAME_EXTENTS so that the client has its final size before anything reads
// it. Nothing without a window manager, or when it does not answer within half a second.
FrameExtents AskFrameExtents(Display* display, ::Window window) {
    FrameExtents frame;
    const ::Window root = DefaultRootWindow(display);
    long wmCheck = 0;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None || !ReadProperty(display, root, check, XA_WINDOW, &wmCheck, 1)) return frame;

    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(display);
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    long sides[4] = {};
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (ReadProperty(display, window, extents, XA_CARDINAL, sides, 4)) return {sides[0], sides[1], sides[2], sides[3]};
        SDL_Delay(10);
    }
    return frame;
}
#endif

class SdlSystem final : public TSystem {
public:
    SdlSystem() {
        // The window surface would otherwise go through OpenGL, which on X11 re-creates the
        // window at the first surface request and presents many times slower.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            throw toolkit::Exception(std::string("cannot open the display: ") + SDL_GetError());
        // X11's Expose events carry the damaged rectangles that SDL's own events leave out.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }

    ~SdlSystem() override {
        if (shadow_) SDL_FreeSurface(shadow_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }

    void CreateMainWindow(const TRect& outer, const std::string& caption) override {
        window_ = SDL_CreateWindow(caption.c_str(), outer.Left, outer.Top, outer.Width(), outer.Height(),
                                   SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
        if (!window_) throw toolkit::Exception(std::string("cannot make the window: ") + SDL_GetError());
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return;
#if defined(SDL_VIDEO_DRIVER_X11)
        xwindow_ = static_cast<unsigned long>(info.info.x11.window);
        // The stored size is the outer one: the client is what the frame leaves of it. The
        // window manager places the frame's corner at the stored position itself.
        const FrameExtents frame = AskFrameExtents(info.info.x11.display, info.info.x11.window);
        if (frame.left | frame.right | frame.top | frame.bottom)
            SDL_SetWindowSize(window_, std::max(1, outer.Width() - int(frame.left + frame.right)),
                              std::max(1, outer.Height() - int(frame.top + frame.bottom)));
#endif
    }

    void ShowMainWindow() override { SDL_ShowWindow(window_); }

    TSize ClientSize() override {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        return {w, h};
    }

    TPixels ClientPixels() override {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface) return {};
        if (surface->format->format == SDL_PIXELFORMAT_RGB888) {
            return {static_cast<std::uint32_t*>(surface->pixels), surface->w, surface->h, surface->pitch / 4};
        }
        // Any other screen format: draw into a surface of ours and convert when presenting.
        if (!shadow_ || shadow_->w != surface->w || shadow_->h != surface->h) {
            if (shadow_) SDL_FreeSurface(shadow_);
            shadow_ = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_RGB888);
            if (!shadow_) return {};
        }
        return {static_cast<std::uint32_t*>(shadow_->pixels), shadow_->w, shadow_->h, shadow_->pitch / 4};
    }

    void PresentClient(const TRect& area) override {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface) return;
        SDL_Rect rect{area.Left, area.Top, area.Width(), area.Height()};
        if (shadow_ && surface->format->format != SDL_PIXELFORMAT_RGB888) {
            SDL_Rect to = rect;
            SDL_BlitSurface(shadow_, &rect, surface, &to);
        }
        SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
    }

    bool PollEvent(TSystemEvent& event) override {
        if (TakeDamage(event)) return true;
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (Translate(e, event)) return true;
        return false;
    }

    void WaitEvent(TSystemEvent& event) override {
        if (TakeDamage(event)) return;
        SDL_Event e;
        for (;;) {
            if (!SDL_WaitEvent(&e)) {
                // The event queue broke down: end the program as if the window were closed.
                event = {};
                return;
            }
            if (Translate(e, event)) return;
        }
    }

    void MessageBox(const std::string& caption, const std::string& text, TMessageIcon icon) override {
        const SDL_MessageBoxButtonData ok{
            SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 1, "OK"};
        // No parent window: the box is centred on the screen.
        const SDL_MessageBoxData data{icon == TMessageIcon::Stop ? Uint32(SDL_MESSAGEBOX_ERROR) : Uint32(0),
                                      nullptr, caption.c_str(), text.c_str(), 1, &ok, nullptr};
        int pressed = 0;
        if (SDL_ShowMessageBox(&data, &pressed) != 0)
            std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }

    std::uint32_t Milliseconds() override { return SDL_GetTicks(); }

private:
    bool Translate(const SDL_Event& e, TSystemEvent& event) {
        using Kind = TSystemEvent::Kind;
        switch (e.type) {
            case SDL_QUIT: event = {Kind::CloseRequest}; return true;
            case SDL_KEYDOWN:
                event = {Kind::KeyDown, {}, VirtualKey(e.key.keysym.sym), ShiftState(e.key.keysym.mod)};
                return true;
            case SDL_SYSWMEVENT: NoteDamage(*e.syswm.msg); return false;
            case SDL_WINDOWEVENT: return TranslateWindowEvent(e.window, event);
            default: return false;
        }
    }

    bool TranslateWindowEvent(const SDL_WindowEvent& w, TSystemEvent& event) {
        using Kind = TSystemEvent::Kind;
        switch (w.event) {
            case SDL_WINDOWEVENT_CLOSE: event = {Kind::CloseRequest}; return true;
            case SDL_WINDOWEVENT_FOCUS_GAINED: event = {Kind::Activate}; return true;
            case SDL_WINDOWEVENT_FOCUS_LOST: event = {Kind::Deactivate}; return true;
            case SDL_WINDOWEVENT_SIZE_CHANGED: event = {Kind::Resize}; return true;
            case SDL_WINDOWEVENT_EXPOSED:
                // SDL keeps only the last of several pending exposed events, so this one stands
                // for every X11 Expose since the previous one. Each rectangle becomes a Damage
                // event of its own: their union would also fill pixels that were not damaged.
                if (damage_.empty()) {
                    event = {Kind::Damage};  // none known: all of it
                    return true;
                }
                pendingDamage_.insert(pendingDamage_.end(), damage_.begin(), damage_.end());
                damage_.clear();
                return TakeDamage(event);
            default: return false;
        }
    }

    bool TakeDamage(TSystemEvent& event) {
        if (pendingDamage_.empty()) return false;
        event = {TSystemEvent::Kind::Damage, pendingDamage_.front()};
        pendingDamage_.pop_front();
        return true;
    }

    void NoteDamage(const SDL_SysWMmsg& msg) {
#if defined(SDL_VIDEO_DRIVER_X11)
        if (msg.subsystem != SDL_SYSWM_X11) return;
        const XEvent& x = msg.msg.x11.event;
        if (x.type != Expose || x.xexpose.window != xwindow_) return;
        const XExposeEvent& e = x.xexpose;
        damage_.push_back({e.x, e.y, e.x + e.width, e.y + e.height});
#else
        (void)msg;
#endif
    }

    SDL_Window* window_ = nullptr;
    SDL_Surface* shadow_ = nullptr;
    unsigned long xwindow_ = 0;
    std::vector<TRect> damage_;        // Expose rectangles since the last exposed event
    std::deque<TRect> pendingDamage_;  // rectangles not yet handed out as Damage events
};

}  // namespace

std::unique_ptr<TSystem> CreateSdlSystem() { return std::make_unique<SdlSystem>(); }
