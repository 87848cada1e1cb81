// End-to-end harness: runs the real program on a private virtual X server, finds its
// windows, reads their pixels back and drives them with real key events.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <X11/Xlib.h>

namespace e2e {

using namespace std::chrono_literals;
using Milliseconds = std::chrono::milliseconds;

// Generous enough for a loaded two-core CI machine; every wait polls and returns early.
inline constexpr Milliseconds kWaitTimeout = 10s;

// Polls `condition` every `step` until it holds or `timeout` has passed; the last answer.
bool WaitUntil(const std::function<bool()>& condition, Milliseconds timeout = kWaitTimeout,
               Milliseconds step = 10ms);

// How a child process ended.
struct ExitStatus {
    bool exited = false;  // ended by exit(): `code` is its status
    int code = -1;
    int signal = 0;  // killed by this signal
};

// A program run in its own process group with the given directory, extra environment and
// arguments; its standard error goes to a file that can be read back.
class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::filesystem::path& workingDir,
                 const std::vector<std::pair<std::string, std::string>>& environment,
                 const std::vector<std::string>& arguments = {});
    ~ChildProcess();  // kills the group if still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // The exit status once the process has ended within `timeout`.
    std::optional<ExitStatus> WaitForExit(Milliseconds timeout = kWaitTimeout);
    bool Running();
    void Kill();
    std::string Stderr() const;

private:
    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
    std::filesystem::path stderrFile_;
};

// A private Xvfb on a display number it picks itself (-displayfd), stopped on destruction.
class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& DisplayName() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A display name on which no X server answers.
std::string UnusedDisplayName();

// The program under test and the environment it runs with on `display`.
std::filesystem::path ProgramPath();
std::vector<std::pair<std::string, std::string>> ProgramEnvironment(const std::string& display);

// Pixels read back from a window, 0x00RRGGBB.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    static constexpr std::uint32_t kOutside = 0xFF000000;  // no screen colour has these bits

    static Image Filled(int w, int h, std::uint32_t colour) {
        return {w, h, std::vector<std::uint32_t>(std::size_t(w) * std::size_t(h), colour)};
    }
    void Set(int x, int y, std::uint32_t colour) {
        if (x >= 0 && y >= 0 && x < width && y < height)
            pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = colour;
    }
    void FillRect(int x, int y, int w, int h, std::uint32_t colour) {
        for (int row = y; row < y + h; ++row)
            for (int column = x; column < x + w; ++column) Set(column, row, colour);
    }

    std::uint32_t Pixel(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return kOutside;
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

// One run of the program on its own X server: the world directory is its current directory.
class E2eSession {
public:
    explicit E2eSession(std::filesystem::path worldDir);
    ~E2eSession();
    E2eSession(const E2eSession&) = delete;
    E2eSession& operator=(const E2eSession&) = delete;

    void Start();
    // Starts another program than the one under test, e.g. an installed copy, with arguments.
    void Start(const std::filesystem::path& program, const std::vector<std::string>& arguments);
    void Stop();  // kills the program if it still runs
    // Runs a window manager on the session's server, to be called before Start; true once it
    // has taken over the screen.
    bool StartWindowManager(const std::filesystem::path& program);
    // The top-level window that holds `window`: a window manager's frame, or `window` itself.
    Window TopLevelOf(Window window);

    Display* XDisplay() const { return display_; }

    // The program's main window once it exists (mapped or not), or 0.
    Window MainWindow();
    // Waits until the main window exists and is mapped; 0 on timeout.
    Window WaitForMainWindow(Milliseconds timeout = kWaitTimeout);
    // Whether a window has been mapped at any time since the program started.
    bool WasEverMapped(Window window);
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
        bool viewable = false;
    };
    std::optional<Geometry> WindowGeometry(Window window);

    // Reads the main window's client area; the result is kept for Pixel().
    const Image& Capture();
    std::uint32_t Pixel(int x, int y) const { return last_.Pixel(x, y); }
    // Captures until `matches` accepts the image; true if it did within `timeout`.
    bool WaitForImage(const std::function<bool(const Image&)>& matches, Milliseconds timeout = kWaitTimeout);

    // Gives the keyboard focus to `window` and waits until the server has moved it.
    bool Focus(Window window);
    // A real key press and release sent to the window that has the focus.
    void PressKey(unsigned long keysym, int times = 1);

    // Message boxes: further top-level windows of the program, with the program's title.
    std::vector<Window> MessageBoxes();
    Window WaitForMessageBox(Milliseconds timeout = kWaitTimeout);
    bool WaitForNoMessageBox(Milliseconds timeout = kWaitTimeout);
    void DismissWithEnter(Window box);

    // Asks the main window to close, as a window manager's close button does.
    void Close();
    std::optional<ExitStatus> WaitForExit(Milliseconds timeout = kWaitTimeout);
    std::string Stderr() const;

    // A plain window of the test's own, mapped at (x, y) in screen coordinates, over the others.
    Window CreateOwnWindow(int x, int y, int width, int height);
    // Unmaps them in one batch, so that the program sees their Expose events together.
    void UnmapOwnWindows(const std::vector<Window>& windows);
    bool WaitForMapState(Window window, bool viewable, Milliseconds timeout = kWaitTimeout);

private:
    void PumpEvents();
    std::vector<Window> ProgramWindows();  // created top-level windows named as the program

    std::filesystem::path worldDir_;
    XvfbServer server_;
    Display* display_ = nullptr;
    std::optional<ChildProcess> windowManager_;
    std::optional<ChildProcess> program_;
    std::vector<Window> created_;  // top-level windows in order of creation
    std::vector<Window> mapped_;   // windows in order of their first mapping
    std::vector<Window> own_;
    Window main_ = 0;
    Image last_;
};

// The program's title, the caption of its window and of its message boxes.
inline constexpr const char* kTitle = "Quarnby";
// The window colour, clBtnFace, as the screen shows it.
inline constexpr std::uint32_t kBtnFace = 0xF0F0F0;

}  // namespace e2e
