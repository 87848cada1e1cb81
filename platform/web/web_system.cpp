// The only file that speaks to the browser: canvas, page events, frames, dialog, clock.
// The game's loop blocks where a desktop program would wait (the next event, the message
// box); with Asyncify those waits return to the browser and resume when a promise settles.
#include "platform/web/web_system.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace {

// ---- The page's side (platform/web/page/quarnby.js) ----

EM_JS(void, page_create_window, (int width, int height, const char* caption),
      { QuarnbyPage.createWindow(width, height, UTF8ToString(caption)); });
EM_JS(void, page_show_window, (), { QuarnbyPage.showWindow(); });
EM_JS(void, page_present, (const void* rgba, int width, int height, int x, int y, int w, int h),
      { QuarnbyPage.present(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, x, y, w, h); });
EM_JS(int, page_active, (), { return QuarnbyPage.active() ? 1 : 0; });
EM_JS(void, page_wake, (), { QuarnbyPage.wake(); });
EM_JS(int, page_take_close_request, (), { return QuarnbyPage.takeCloseRequest() ? 1 : 0; });
EM_ASYNC_JS(void, page_next_frame_or_wake, (), { await QuarnbyPage.nextFrameOrWake(); });
EM_ASYNC_JS(void, page_next_wake, (), { await QuarnbyPage.nextWake(); });
EM_JS(void, page_open_box, (const char* caption, const char* text, int stop),
      { QuarnbyPage.openBox(UTF8ToString(caption), UTF8ToString(text), stop != 0); });
EM_JS(int, page_box_open, (), { return QuarnbyPage.boxOpen() ? 1 : 0; });
EM_ASYNC_JS(int, page_wait_for_start, (), { return await QuarnbyPage.waitForStart(); });
EM_JS(void, page_game_ended, (), { QuarnbyPage.gameEnded(); });

constexpr const char* kCanvas = "#canvas";
// The window's frame that the outer size includes: a border on each side and the caption.
// A page draws no frame, so the canvas is the client area that the frame leaves.
constexpr int kFrameBorder = 4;
constexpr int kCaptionHeight = 19;
constexpr int kMaxClientSide = 8192;  // larger than any screen, small enough for a canvas

// The browser's key codes are the virtual-key codes for the keys the desktop hands on;
// every other key gives 0 there too.
Word VirtualKey(unsigned long keyCode) {
    const bool letter = keyCode >= 'A' && keyCode <= 'Z';
    const bool digit = keyCode >= '0' && keyCode <= '9';
    const bool function = keyCode >= VK_F1 && keyCode < VK_F1 + 12;
    const bool named = keyCode == VK_LEFT || keyCode == VK_UP || keyCode == VK_RIGHT || keyCode == VK_DOWN ||
                       keyCode == VK_RETURN || keyCode == VK_ESCAPE || keyCode == VK_SPACE || keyCode == VK_TAB ||
                       keyCode == VK_BACK || (keyCode >= 16 && keyCode <= 18);  // Shift, Ctrl, Alt
    return letter || digit || function || named ? Word(keyCode) : 0;
}

// Keys whose default action would scroll the page under the game.
bool ScrollsPage(unsigned long keyCode) {
    return keyCode == VK_SPACE || (keyCode >= 33 && keyCode <= 40);  // Page Up ... Down
}

class PageSystem : public WebSystem {
public:
    PageSystem() {
        emscripten_set_keydown_callback(kCanvas, this, true, &PageSystem::OnKeyDown);
        emscripten_set_focus_callback(kCanvas, this, true, &PageSystem::OnFocusChange);
        emscripten_set_blur_callback(kCanvas, this, true, &PageSystem::OnFocusChange);
        emscripten_set_visibilitychange_callback(this, true, &PageSystem::OnVisibilityChange);
    }

    ~PageSystem() override {
        emscripten_set_keydown_callback(kCanvas, nullptr, true, nullptr);
        emscripten_set_focus_callback(kCanvas, nullptr, true, nullptr);
        emscripten_set_blur_callback(kCanvas, nullptr, true, nullptr);
        emscripten_set_visibilitychange_callback(nullptr, true, nullptr);
    }

    void CreateMainWindow(const TRect& outer, const std::string& caption) override {
        client_ = {std::clamp(outer.Width() - 2 * kFrameBorder, 0, kMaxClientSide),
                   std::clamp(outer.Height() - 2 * kFrameBorder - kCaptionHeight, 0, kMaxClientSide)};
        const std::size_t count = std::size_t(client_.cx) * std::size_t(client_.cy);
        pixels_.assign(count, 0);
        rgba_.assign(count, 0);
        events_.clear();
        page_create_window(client_.cx, client_.cy, caption.c_str());
    }

    void ShowMainWindow() override {
        page_show_window();
        active_ = page_active() != 0;
        // The application counts as active from the start; a page without focus says otherwise.
        if (!active_) events_.push_back({toolkit::TSystemEvent::Kind::Deactivate});
        events_.push_back({toolkit::TSystemEvent::Kind::Damage});
    }

    TSize ClientSize() override { return client_; }

    toolkit::TPixels ClientPixels() override { return {pixels_.data(), client_.cx, client_.cy, client_.cx}; }

    void PresentClient(const TRect& area) override {
        const TRect r = toolkit::Intersect(area, {0, 0, client_.cx, client_.cy});
        if (r.IsEmpty()) return;
        for (int y = r.Top; y < r.Bottom; ++y) {
            const std::size_t row = std::size_t(y) * std::size_t(client_.cx);
            for (int x = r.Left; x < r.Right; ++x) rgba_[row + x] = CanvasPixel(pixels_[row + x]);
        }
        page_present(rgba_.data(), client_.cx, client_.cy, r.Left, r.Top, r.Width(), r.Height());
    }

    // While active, an empty queue waits for the next animation frame (or an event, whichever
    // comes first), so that the frame timer ticks once per display refresh.
    bool PollEvent(toolkit::TSystemEvent& event) override {
        if (events_.empty() && active_) page_next_frame_or_wake();
        return Take(event);
    }

    void WaitEvent(toolkit::TSystemEvent& event) override {
        while (!Take(event)) page_next_wake();
    }

    void MessageBox(const std::string& caption, const std::string& text, toolkit::TMessageIcon icon,
                    const std::function<void(const toolkit::TSystemEvent&)>& serveMainWindow) override {
        ShowBox(caption, text, icon, serveMainWindow);
    }

    std::uint32_t Milliseconds() override { return std::uint32_t(std::uint64_t(std::llround(emscripten_get_now()))); }

    std::string WaitForStart() override {
        const int world = page_wait_for_start();
        return world == 0 ? "/world" : "/worlds/" + std::to_string(world);
    }

    void GameEnded() override { page_game_ended(); }

private:
    using ServeEvent = std::function<void(const toolkit::TSystemEvent&)>;

    // The dialog, until it is dismissed. Meanwhile the window's paint and activation events go
    // to serve, when given; keys are dropped, as the dialog holds the focus; everything else
    // waits for the loop.
    void ShowBox(const std::string& caption, const std::string& text, toolkit::TMessageIcon icon,
                 const ServeEvent& serve) {
        page_open_box(caption.c_str(), text.c_str(), icon == toolkit::TMessageIcon::Stop);
        while (page_box_open()) {
            page_next_wake();
            if (serve) ServeWhileBoxOpen(serve);
        }
    }

    void ServeWhileBoxOpen(const ServeEvent& serve) {
        using Kind = toolkit::TSystemEvent::Kind;
        std::deque<toolkit::TSystemEvent> waiting;
        for (const toolkit::TSystemEvent& event : events_) {
            if (event.kind == Kind::KeyDown) continue;
            if (event.kind == Kind::CloseRequest)
                waiting.push_back(event);
            else
                serve(event);
        }
        events_ = std::move(waiting);
    }

    // The page asks the game to end when another world is opened.
    bool Take(toolkit::TSystemEvent& event) {
        if (page_take_close_request()) {
            event = {toolkit::TSystemEvent::Kind::CloseRequest};
            return true;
        }
        if (events_.empty()) return false;
        event = events_.front();
        events_.pop_front();
        return true;
    }

    void Push(const toolkit::TSystemEvent& event) {
        events_.push_back(event);
        page_wake();
    }

    // Active while the page is visible and the canvas has the keyboard focus.
    void NoteActivation() {
        const bool active = page_active() != 0;
        if (active == active_) return;
        active_ = active;
        Push({active ? toolkit::TSystemEvent::Kind::Activate : toolkit::TSystemEvent::Kind::Deactivate});
    }

    static EM_BOOL OnKeyDown(int, const EmscriptenKeyboardEvent* e, void* self) {
        TShiftState shift = 0;
        if (e->shiftKey) shift |= ssShift;
        if (e->altKey) shift |= ssAlt;
        if (e->ctrlKey) shift |= ssCtrl;
        static_cast<PageSystem*>(self)->Push({toolkit::TSystemEvent::Kind::KeyDown, {}, VirtualKey(e->keyCode), shift});
        return ScrollsPage(e->keyCode);
    }

    static EM_BOOL OnFocusChange(int, const EmscriptenFocusEvent*, void* self) {
        static_cast<PageSystem*>(self)->NoteActivation();
        return false;
    }

    static EM_BOOL OnVisibilityChange(int, const EmscriptenVisibilityChangeEvent*, void* self) {
        static_cast<PageSystem*>(self)->NoteActivation();
        return false;
    }

    TSize client_;
    std::vector<std::uint32_t> pixels_;
    std::vector<std::uint32_t> rgba_;
    std::deque<toolkit::TSystemEvent> events_;
    bool active_ = true;
};

}  // namespace

std::unique_ptr<WebSystem> CreateWebSystem() { return std::make_unique<PageSystem>(); }
