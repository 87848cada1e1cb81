#include "platform/sdl/sdl_message_box.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <memory>
#include <string_view>
#include <vector>

#include <fontconfig/fontconfig.h>

#include "platform/sdl/sdl_x11.h"

namespace sdl {

namespace {

constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kGap = 12;  // between the icon and the text, and above the button
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 26;
constexpr int kLeastWidth = 240;
constexpr int kTextWidth = 460;  // the widest line before it wraps
constexpr int kMostLines = 30;
constexpr int kFontPixels = 12;
constexpr Uint32 kFace = 0xF0F0F0;  // clBtnFace
constexpr Uint32 kButtonFace = 0xE1E1E1;
constexpr Uint32 kButtonBorder = 0x0078D7;  // the default button's frame
constexpr Uint32 kStopRed = 0xD42020;
constexpr Uint32 kWhite = 0xFFFFFF;
constexpr SDL_Color kTextColour{0, 0, 0, 255};
constexpr const char* kDebianFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kEllipsis = "\xE2\x80\xA6";
// Fontconfig answers in milliseconds, from its caches; a first run without them takes longer.
constexpr std::chrono::milliseconds kFontLookUpTimeout{5000};
constexpr std::size_t kRoomForBox = std::size_t{8} << 20;  // SDL's box with X11's fonts, or ours
constexpr int kQuitCheckMs = 20;                           // how often the wait for the font look-up looks for a quit

struct FontCloser {
    void operator()(TTF_Font* font) const { TTF_CloseFont(font); }
};
using Font = std::unique_ptr<TTF_Font, FontCloser>;
struct SurfaceFreer {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFreer>;
struct WindowDestroyer {
    void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
using Window = std::unique_ptr<SDL_Window, WindowDestroyer>;

// DejaVu Sans as fontconfig finds it; empty when it cannot say. Fontconfig is set up for
// this look-up alone and let go of after it, caches and all.
std::string AskFontconfig() {
    std::string file;
    if (!FcInit()) return file;
    if (FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans:style=Book"))) {
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
            FcChar8* path = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
                file = reinterpret_cast<const char*>(path);
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcFini();
    return file;
}

// Whether the address space has room left for a box (of either kind) beside the program:
// where it is nearly used up (a limit on it), Xlib ends the program at the first allocation
// that fails, so no box is tried. The room is only reserved for the look and given back.
bool HasRoomForBox() {
    void* room = ::mmap(nullptr, kRoomForBox, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) return false;
    ::munmap(room, kRoomForBox);
    return true;
}

// A quit request (SIGTERM, SIGINT) that SDL's queue holds or its signal handler has noted.
bool QuitPending() {
    SDL_PumpEvents();
    return SDL_HasEvent(SDL_QUIT);
}

// The child's side of FindInChildProcess: it dies with the program, and SIGTERM ends it.
[[noreturn]] void AnswerInChild(int out, const std::function<std::string()>& lookUp) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    std::string answer;
    try {
        answer = lookUp();
    } catch (...) {  // never back into the program: the child would go on as a second copy of it
        ::_exit(1);
    }
    for (std::size_t done = 0; done < answer.size();) {
        const ssize_t n = ::write(out, answer.data() + done, answer.size() - done);
        if (n <= 0) ::_exit(1);
        done += std::size_t(n);
    }
    ::_exit(0);
}

// Reads what the child writes until it closes its end, the deadline passes or a quit is
// requested; whether it closed its end.
bool ReadAnswer(int in, std::chrono::steady_clock::time_point deadline, std::string& answer) {
    for (;;) {
        if (QuitPending()) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd waiting{in, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, int(std::min<long long>(left.count(), kQuitCheckMs)));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        char chunk[512];
        const ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A file name longer than any path cannot be the font's.
        if (answer.size() + std::size_t(n) > PATH_MAX) return false;
        answer.append(chunk, std::size_t(n));
    }
}

Font OpenFont(const MessageBoxSteps& steps) {
    if (!TTF_WasInit() && TTF_Init() != 0) return nullptr;
    const std::string file = steps.findFontFile().value_or(kDebianFont);
    Font font(steps.openFont(file));
    if (!font && file != kDebianFont) font.reset(steps.openFont(kDebianFont));
    if (font) TTF_SetFontHinting(font.get(), TTF_HINTING_LIGHT);
    return font;
}

int TextWidth(TTF_Font* font, const std::string& text) {
    int w = 0, h = 0;
    if (text.empty() || TTF_SizeUTF8(font, text.c_str(), &w, &h) != 0) return 0;
    return w;
}

// The length of the UTF-8 character that starts at text[i].
std::size_t CharacterLength(std::string_view text, std::size_t i) {
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    return n;
}

// The text in lines no wider than width: at spaces, and inside a word too wide for a line.
std::vector<std::string> Wrap(TTF_Font* font, std::string_view text, int width) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view paragraph = text.substr(start, end - start);
        std::string line;
        std::size_t i = 0;
        while (i < paragraph.size()) {
            const std::size_t space = std::min(paragraph.find(' ', i), paragraph.size());
            const std::string word(paragraph.substr(i, space - i));
            const std::string joined = line.empty() ? word : line + " " + word;
            if (TextWidth(font, joined) <= width) {
                line = joined;
            } else {
                if (!line.empty()) lines.push_back(std::move(line));
                line.clear();
                // A word wider than a line is broken where it reaches the edge.
                for (std::size_t c = 0; c < word.size();) {
                    const std::size_t n = CharacterLength(word, c);
                    if (!line.empty() && TextWidth(font, line + word.substr(c, n)) > width) {
                        lines.push_back(std::move(line));
                        line.clear();
                    }
                    line += word.substr(c, n);
                    c += n;
                }
            }
            i = space + 1;
        }
        lines.push_back(std::move(line));
        if (end >= text.size()) break;
        start = end + 1;
    }
    return lines;
}

// At most maxLines of them; the last one kept ends in an ellipsis when some were left out.
void CutLines(TTF_Font* font, std::vector<std::string>& lines, std::size_t maxLines, int width) {
    if (lines.size() <= maxLines) return;
    lines.resize(maxLines);
    std::string& last = lines.back();
    while (!last.empty() && TextWidth(font, last + kEllipsis) > width) {
        std::size_t start = last.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(last[start]) & 0xC0) == 0x80) --start;
        last.resize(start);
    }
    last += kEllipsis;
}

void Fill(SDL_Surface* surface, int x, int y, int w, int h, Uint32 colour) {
    const SDL_Rect rect{x, y, w, h};
    SDL_FillRect(surface, &rect, colour);
}

// The stop icon: a red disc with a white diagonal cross, kIconSize square, drawn pixel by pixel.
void DrawStopIcon(SDL_Surface* surface, int left, int top) {
    const double centre = (kIconSize - 1) / 2.0, radius = kIconSize / 2.0, arm = kIconSize * 0.24, half = 1.9;
    auto* pixels = static_cast<Uint32*>(surface->pixels);
    const int pitch = surface->pitch / 4;
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            const double dx = x - centre, dy = y - centre;
            if (dx * dx + dy * dy > radius * radius) continue;
            const bool onCross = std::abs(dx) <= arm && std::abs(dy) <= arm &&
                                 (std::abs(dx - dy) <= half * 1.4142 || std::abs(dx + dy) <= half * 1.4142);
            pixels[(top + y) * pitch + left + x] = onCross ? kWhite : kStopRed;
        }
    }
}

void DrawText(SDL_Surface* target, TTF_Font* font, const std::string& text, int x, int y) {
    if (text.empty()) return;
    Surface rendered(TTF_RenderUTF8_Blended(font, text.c_str(), kTextColour));
    if (!rendered) return;
    SDL_Rect to{x, y, rendered->w, rendered->h};
    SDL_BlitSurface(rendered.get(), nullptr, target, &to);
}

// The box's picture and where its button is, laid out for the monitor it goes on.
struct BoxPicture {
    Surface pixels;
    SDL_Rect button{};
};

BoxPicture Draw(const MessageBoxSteps& steps, TTF_Font* font, const std::string& text, bool stopIcon,
                const SDL_Rect& monitor) {
    const int lineHeight = std::max(1, TTF_FontLineSkip(font));
    const int textWidth = std::clamp(monitor.w - 200, 100, kTextWidth);
    const std::size_t maxLines = std::size_t(std::clamp((monitor.h - 160) / lineHeight, 1, kMostLines));
    std::vector<std::string> lines = Wrap(font, text, textWidth);
    CutLines(font, lines, maxLines, textWidth);

    int widest = 0;
    for (const auto& line : lines) widest = std::max(widest, TextWidth(font, line));
    const int textLeft = kMargin + (stopIcon ? kIconSize + kGap : 0);
    const int textHeight = int(lines.size()) * lineHeight;
    const int bodyHeight = std::max(textHeight, stopIcon ? kIconSize : 0);
    const int width = std::max({textLeft + widest + kMargin, kButtonWidth + 2 * kMargin, kLeastWidth});
    const int height = kMargin + bodyHeight + kGap + kButtonHeight + kMargin;

    BoxPicture picture;
    picture.pixels.reset(steps.createPicture(width, height));
    if (!picture.pixels) return picture;
    SDL_Surface* surface = picture.pixels.get();
    Fill(surface, 0, 0, width, height, kFace);
    // The icon at the top; a text shorter than the icon is centred beside it.
    if (stopIcon) DrawStopIcon(surface, kMargin, kMargin);
    const int textTop = kMargin + (bodyHeight - textHeight) / 2;
    for (std::size_t i = 0; i < lines.size(); ++i)
        DrawText(surface, font, lines[i], textLeft, textTop + int(i) * lineHeight);

    picture.button = {(width - kButtonWidth) / 2, height - kMargin - kButtonHeight, kButtonWidth, kButtonHeight};
    const SDL_Rect& b = picture.button;
    Fill(surface, b.x, b.y, b.w, b.h, kButtonBorder);
    Fill(surface, b.x + 1, b.y + 1, b.w - 2, b.h - 2, kButtonFace);
    int labelWidth = 0, labelHeight = 0;
    TTF_SizeUTF8(font, "OK", &labelWidth, &labelHeight);
    DrawText(surface, font, "OK", b.x + (b.w - labelWidth) / 2, b.y + (b.h - labelHeight) / 2);
    return picture;
}

SDL_Rect MonitorOf(SDL_Window* owner) {
    const int index = owner ? std::max(0, SDL_GetWindowDisplayIndex(owner)) : 0;
    SDL_Rect bounds{0, 0, 1024, 768};
    if (SDL_GetDisplayBounds(index, &bounds) != 0) SDL_GetDisplayBounds(0, &bounds);
    return bounds;
}

void Present(SDL_Window* window, SDL_Surface* picture) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface || !picture) return;
    SDL_BlitSurface(picture, nullptr, surface, nullptr);
    SDL_UpdateWindowSurface(window);
}

Uint32 WindowOf(const SDL_Event& e) {
    switch (e.type) {
        case SDL_WINDOWEVENT: return e.window.windowID;
        case SDL_KEYDOWN:
        case SDL_KEYUP: return e.key.windowID;
        case SDL_TEXTINPUT: return e.text.windowID;
        case SDL_TEXTEDITING: return e.edit.windowID;
        case SDL_MOUSEMOTION: return e.motion.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: return e.button.windowID;
        case SDL_MOUSEWHEEL: return e.wheel.windowID;
        default: return 0;
    }
}

bool Inside(const SDL_Rect& rect, int x, int y) {
    return x >= rect.x && y >= rect.y && x < rect.x + rect.w && y < rect.y + rect.h;
}

bool RepaintsBox(Uint8 windowEvent) {
    return windowEvent == SDL_WINDOWEVENT_EXPOSED || windowEvent == SDL_WINDOWEVENT_SHOWN ||
           windowEvent == SDL_WINDOWEVENT_SIZE_CHANGED;
}

// Whether one of the box's own events dismisses it: Enter, Space (on OK, the only button),
// Esc, the close box, or a click that both presses and lets go on OK.
bool Dismisses(const SDL_Event& e, const SDL_Rect& button, bool& pressedOnButton) {
    switch (e.type) {
        case SDL_WINDOWEVENT: return e.window.event == SDL_WINDOWEVENT_CLOSE;
        case SDL_KEYDOWN:
            switch (e.key.keysym.sym) {
                case SDLK_RETURN:
                case SDLK_KP_ENTER:
                case SDLK_ESCAPE:
                case SDLK_SPACE: return true;
                default: return false;
            }
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT) pressedOnButton = Inside(button, e.button.x, e.button.y);
            return false;
        case SDL_MOUSEBUTTONUP: {
            const bool clicked =
                e.button.button == SDL_BUTTON_LEFT && pressedOnButton && Inside(button, e.button.x, e.button.y);
            pressedOnButton = false;
            return clicked;
        }
        default: return false;
    }
}

// While SDL's own box is open its loop runs, which never looks at SDL's quit request:
// meanwhile SIGTERM and SIGINT end the program at once, with the status a close gives.
class EndAtOnceOnQuitSignals {
public:
    EndAtOnceOnQuitSignals() {
        struct sigaction end {};
        end.sa_handler = [](int) { ::_exit(0); };
        sigemptyset(&end.sa_mask);
        ::sigaction(SIGTERM, &end, &term_);
        ::sigaction(SIGINT, &end, &interrupt_);
    }
    ~EndAtOnceOnQuitSignals() {
        ::sigaction(SIGTERM, &term_, nullptr);
        ::sigaction(SIGINT, &interrupt_, nullptr);
    }
    EndAtOnceOnQuitSignals(const EndAtOnceOnQuitSignals&) = delete;
    EndAtOnceOnQuitSignals& operator=(const EndAtOnceOnQuitSignals&) = delete;

private:
    struct sigaction term_ {
    }, interrupt_{};
};

// SDL's own box, for a machine without the font: no icon and no repaint, but the text is shown.
void ShowSdlBox(SDL_Window* owner, const std::string& caption, const std::string& text, bool stopIcon) {
    const EndAtOnceOnQuitSignals endOnQuit;
    if (QuitPending()) return;  // asked before the handler above was in place
    SDL_ShowSimpleMessageBox(stopIcon ? SDL_MESSAGEBOX_ERROR : 0, caption.c_str(), text.c_str(), owner);
}

}  // namespace

std::optional<std::string> FindInChildProcess(const std::function<std::string()>& lookUp,
                                              std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        AnswerInChild(ends[1], lookUp);
    }
    ::close(ends[1]);
    if (child < 0) {
        ::close(ends[0]);
        return std::nullopt;
    }
    std::string answer;
    const bool answered = ReadAnswer(ends[0], deadline, answer);
    ::close(ends[0]);
    if (!answered) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!answered || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.empty()) return std::nullopt;
    return answer;
}

MessageBoxSteps DefaultMessageBoxSteps() {
    return {
        HasRoomForBox,
        [] { return FindInChildProcess(AskFontconfig, kFontLookUpTimeout); },
        [](const std::string& file) { return TTF_OpenFont(file.c_str(), kFontPixels); },
        [](int width, int height) {
            return SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888);
        },
        [](const std::string& caption, int x, int y, int width, int height) {
            return SDL_CreateWindow(caption.c_str(), x, y, width, height, SDL_WINDOW_HIDDEN);
        },
        ShowSdlBox,
    };
}

void RunMessageBox(SDL_Window* owner, const std::string& caption, const std::string& text, bool stopIcon,
                   const std::function<void(const SDL_Event&)>& otherEvent, const MessageBoxSteps& steps) {
    if (!steps.hasRoom()) return;
    const Font font = OpenFont(steps);
    if (!font) return steps.fallbackBox(owner, caption, text, stopIcon);
    const SDL_Rect monitor = MonitorOf(owner);
    const BoxPicture picture = Draw(steps, font.get(), text, stopIcon, monitor);
    if (!picture.pixels) return steps.fallbackBox(owner, caption, text, stopIcon);
    const int w = picture.pixels->w, h = picture.pixels->h;

    // Placed before it is mapped: the window manager puts the frame's corner where asked,
    // so the frame's size, once known, is taken into the centring.
    Window box(steps.createWindow(caption, monitor.x + (monitor.w - w) / 2, monitor.y + (monitor.h - h) / 2, w, h));
    if (!box) return steps.fallbackBox(owner, caption, text, stopIcon);
    MakeDialog(box.get(), owner);
    const FrameExtents frame = AskFrameExtents(box.get());
    if (frame.Known())
        MoveHiddenWindow(box.get(), monitor.x + (monitor.w - w - int(frame.left + frame.right)) / 2,
                         monitor.y + (monitor.h - h - int(frame.top + frame.bottom)) / 2);
    const bool windowManager = HasWindowManager(box.get());
    SDL_ShowWindow(box.get());
    SDL_RaiseWindow(box.get());
    Present(box.get(), picture.pixels.get());

    const Uint32 id = SDL_GetWindowID(box.get());
    bool quit = false, pressedOnButton = false, dismissed = false;
    while (!dismissed) {
        SDL_Event e;
        if (!SDL_WaitEvent(&e)) break;
        if (e.type == SDL_QUIT) {
            // The session ends or the program is told to stop: the box goes, and the request
            // stays for the main loop.
            quit = true;
            break;
        }
        if (WindowOf(e) != id) {
            otherEvent(e);
            continue;
        }
        if (e.type == SDL_WINDOWEVENT && RepaintsBox(e.window.event)) Present(box.get(), picture.pixels.get());
        dismissed = Dismisses(e, picture.button, pressedOnButton);
    }
    box.reset();
    // Without a window manager nobody hands the focus back to the main window.
    if (!windowManager && owner && (SDL_GetWindowFlags(owner) & SDL_WINDOW_SHOWN)) SDL_SetWindowInputFocus(owner);
    if (quit) {
        SDL_Event again{};
        again.type = SDL_QUIT;
        SDL_PushEvent(&again);
    }
}

}  // namespace sdl
