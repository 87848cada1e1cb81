// The desktop backend: the system interface spoken to SDL2 and, for what SDL leaves out (the
// window manager's frame, damaged rectangles), to X11 directly (sdl_x11.cpp); its message
// boxes are drawn by sdl_message_box.cpp. Only this folder includes either's headers.
#include "platform/sdl/sdl_system.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/sdl_message_box.h"
#include "platform/sdl/sdl_x11.h"
#include "toolkit/files/exceptions.h"

// SDL's window-manager events bring X11's own headers, whose macros (None, Expose...)
// must come after every header of ours.
#include <SDL.h>
#include <SDL_syswm.h>

namespace {

// How many file descriptors must be free for the program to start: X11 takes two for the
// display (SDL's probe of it and its connection), and the data files need more.
constexpr int kDescriptorsToStart = 8;

// Why no display could be opened when it is for want of file descriptors, the process's limit
// (ulimit -n) or the system's table of open files: fewer than kDescriptorsToStart can be
// opened now. A failed display connection leaves no errno that tells it and gives back what
// it took, so what is free is counted by opening /dev/null until that fails or is enough.
std::optional<std::string> DescriptorShortage() {
    std::array<int, kDescriptorsToStart> opened{};
    int count = 0, error = 0;
    for (; count < kDescriptorsToStart; ++count) {
        opened[std::size_t(count)] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (opened[std::size_t(count)] < 0) {
            error = errno;
            break;
        }
    }
    for (int i = 0; i < count; ++i) ::close(opened[std::size_t(i)]);
    const std::string shortage = "too few file descriptors are left to open one, as ";
    if (error == ENFILE) return shortage + "the system's table of open files is full";
    if (error != EMFILE) return std::nullopt;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return shortage + "the limit of open files is reached (ulimit -n)";
    return shortage + "the limit of open files is " + std::to_string(limit.rlim_cur) + " (ulimit -n)";
}

// The video drivers that show a window on a real display, in the order they are tried. The
// offscreen and dummy drivers are used only when SDL_VIDEODRIVER asks for them.
void OpenDisplay() {
    if (const char* asked = std::getenv("SDL_VIDEODRIVER"); asked && *asked) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return;
        const std::string why = SDL_GetError();
        if (const auto shortage = DescriptorShortage())
            throw toolkit::Exception("a graphical session is needed, and no display could be opened: " + *shortage);
        throw toolkit::Exception(std::string("a graphical session is needed: SDL_VIDEODRIVER=") + asked +
                                 " failed: " + why);
    }
    std::string tried;
    const auto note = [&](const std::string& driver, const std::string& why) {
        tried += (tried.empty() ? "" : "; ") + driver + ": " + why;
    };
    for (const char* driver : {"x11", "wayland"}) {
        // libwayland complains on standard error without a compositor to talk to.
        if (std::string(driver) == "wayland" && !std::getenv("WAYLAND_DISPLAY")) {
            note(driver, "WAYLAND_DISPLAY is not set");
            continue;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return;
        const char* display = std::string(driver) == "x11" ? std::getenv("DISPLAY") : nullptr;
        note(driver, std::string(SDL_GetError()) + (std::string(driver) != "x11" ? ""
                                                    : display ? std::string(" (DISPLAY=") + display + ")"
                                                              : " (DISPLAY is not set)"));
    }
    if (const auto shortage = DescriptorShortage())
        throw toolkit::Exception("a graphical session is needed, and no display could be opened: " + *shortage);
    throw toolkit::Exception("a graphical session is needed, and no display could be opened (" + tried + ")");
}

class SdlSystem final : public toolkit::TSystem {
public:
    SdlSystem() {
        // The window surface would otherwise go through OpenGL, which on X11 re-creates the
        // window at the first surface request and presents many times slower.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // A click that gives a window the focus also acts, so that OK on an inactive message
        // box is pressed by the first click, as the window system's own buttons are.
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        if (SDL_Init(0) != 0) throw toolkit::Exception(std::string("cannot start SDL: ") + SDL_GetError());
        sdl::IgnoreVanishedWindows();
        try {
            OpenDisplay();
        } catch (...) {
            SDL_Quit();
            throw;
        }
        // X11's Expose events carry the damaged rectangles that SDL's own events leave out.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }

    ~SdlSystem() override {
        if (shadow_) SDL_FreeSurface(shadow_);
        if (window_) SDL_DestroyWindow(window_);
        // SDL_Quit gives SIGTERM and SIGINT back their default action, which would end a
        // program that is already ending by a signal instead of with the status it closes
        // with: held back from here on, a late quit request dies with the process.
        sigset_t quitRequests;
        sigemptyset(&quitRequests);
        sigaddset(&quitRequests, SIGTERM);
        sigaddset(&quitRequests, SIGINT);
        pthread_sigmask(SIG_BLOCK, &quitRequests, nullptr);
        SDL_Quit();
    }

    void CreateMainWindow(const TRect& outer, const std::string& caption) override {
        window_ = SDL_CreateWindow(caption.c_str(), outer.Left, outer.Top, outer.Width(), outer.Height(),
                                   SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
        if (!window_) throw toolkit::Exception(std::string("cannot make the window: ") + SDL_GetError());
        windowId_ = SDL_GetWindowID(window_);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11) {
#if defined(SDL_VIDEO_DRIVER_X11)
            xwindow_ = static_cast<unsigned long>(info.info.x11.window);
#endif
        }
        outerSize_ = {outer.Width(), outer.Height()};
        // The stored size is the outer one: the client is what the frame leaves of it. The
        // window manager places the frame's corner at the stored position itself.
        FitIntoFrame(sdl::AskFrameExtents(window_));
    }

    void ShowMainWindow() override { SDL_ShowWindow(window_); }

    TSize ClientSize() override {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        return {w, h};
    }

    toolkit::TPixels ClientPixels() override {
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

    bool PollEvent(toolkit::TSystemEvent& event) override {
        if (TakeDamage(event)) return true;
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (Translate(e, event)) return true;
        return false;
    }

    void WaitEvent(toolkit::TSystemEvent& event) override {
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

    void MessageBox(const std::string& caption, const std::string& text, toolkit::TMessageIcon icon,
                    const std::function<void(const toolkit::TSystemEvent&)>& serveMainWindow) override {
        // The main window's events go to the core at once while the box is open; the core
        // keeps only what a modal box lets through.
        sdl::RunMessageBox(window_, caption, text, icon == toolkit::TMessageIcon::Stop, [&](const SDL_Event& e) {
            toolkit::TSystemEvent event;
            if (Translate(e, event)) serveMainWindow(event);
            while (TakeDamage(event)) serveMainWindow(event);
        });
    }

    std::uint32_t Milliseconds() override { return SDL_GetTicks(); }

private:
    // Keeps the stored outer size once the frame's size is known.
    void FitIntoFrame(const sdl::FrameExtents& frame) {
        if (!frame.Known() || fitted_) return;
        fitted_ = true;
        SDL_SetWindowSize(window_, std::max(1, outerSize_.cx - int(frame.left + frame.right)),
                          std::max(1, outerSize_.cy - int(frame.top + frame.bottom)));
    }

    bool Translate(const SDL_Event& e, toolkit::TSystemEvent& event) {
        using Kind = toolkit::TSystemEvent::Kind;
        switch (e.type) {
            case SDL_QUIT: event = {Kind::CloseRequest}; return true;
            case SDL_KEYDOWN:
                if (e.key.windowID != windowId_) return false;
                event = {Kind::KeyDown,
                         {},
                         sdl::VirtualKey(e.key.keysym.sym, e.key.keysym.mod),
                         sdl::ShiftState(e.key.keysym.mod)};
                return true;
            case SDL_SYSWMEVENT:
                // The window destroyed by another client: as if it were closed.
                if (sdl::DestroysWindow(window_, *e.syswm.msg)) {
                    event = {Kind::CloseRequest};
                    return true;
                }
                NoteSystemEvent(*e.syswm.msg);
                return false;
            case SDL_WINDOWEVENT: return e.window.windowID == windowId_ && TranslateWindowEvent(e.window, event);
            default: return false;
        }
    }

    bool TranslateWindowEvent(const SDL_WindowEvent& w, toolkit::TSystemEvent& event) {
        using Kind = toolkit::TSystemEvent::Kind;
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

    bool TakeDamage(toolkit::TSystemEvent& event) {
        if (pendingDamage_.empty()) return false;
        event = {toolkit::TSystemEvent::Kind::Damage, pendingDamage_.front()};
        pendingDamage_.pop_front();
        return true;
    }

    void NoteSystemEvent(const SDL_SysWMmsg& msg) {
        // A window manager that answered the frame request late: the outer size is kept still.
        sdl::FrameExtents frame;
        if (!fitted_ && sdl::FrameExtentsChanged(window_, msg, frame)) FitIntoFrame(frame);
#if defined(SDL_VIDEO_DRIVER_X11)
        if (msg.subsystem != SDL_SYSWM_X11) return;
        const XEvent& x = msg.msg.x11.event;
        if (x.type != Expose || x.xexpose.window != xwindow_) return;
        const XExposeEvent& e = x.xexpose;
        damage_.push_back({e.x, e.y, e.x + e.width, e.y + e.height});
#endif
    }

    SDL_Window* window_ = nullptr;
    Uint32 windowId_ = 0;
    SDL_Surface* shadow_ = nullptr;
    unsigned long xwindow_ = 0;
    TSize outerSize_;
    bool fitted_ = false;              // the client was fitted into the window manager's frame
    std::vector<TRect> damage_;        // Expose rectangles since the last exposed event
    std::deque<TRect> pendingDamage_;  // rectangles not yet handed out as Damage events
};

}  // namespace

std::unique_ptr<toolkit::TSystem> CreateSdlSystem() { return std::make_unique<SdlSystem>(); }
