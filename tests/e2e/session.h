// One run of the program under test on a private X server, and its windows: the main window
// and its message boxes, told apart from other windows by the program's title.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image.h"
#include "process.h"
#include "program.h"
#include "x_client.h"

namespace e2e {

// The world directory is the program's current directory. Windows are found and read through
// X(), the tests' own connection to the session's server.
class E2eSession {
public:
    explicit E2eSession(std::filesystem::path worldDir);
    ~E2eSession();  // kills the program if it still runs
    E2eSession(const E2eSession&) = delete;
    E2eSession& operator=(const E2eSession&) = delete;

    XClient& X() { return x_; }
    const std::string& DisplayName() const { return server_.DisplayName(); }

    // Starts the program, with ProgramEnvironment() and `changes` to it.
    void Start(const Environment& changes = {});
    // Starts another program than the one under test, e.g. an installed copy, with arguments.
    void Start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const Environment& changes = {});
    void Stop();              // kills the program if it still runs
    void Signal(int signal);  // sends the program a signal, if it still runs
    // Runs a window manager on the session's server, to be called before Start; true once it
    // has taken over the screen and frames windows.
    bool StartWindowManager(const std::filesystem::path& program);
    std::optional<ExitStatus> WaitForExit(Milliseconds timeout = kWaitTimeout);
    std::string Stderr() const;

    // The program's main window once it exists (mapped or not), or 0.
    Window MainWindow();
    // Waits until the main window exists and is mapped; 0 on timeout.
    Window WaitForMainWindow(Milliseconds timeout = kWaitTimeout);
    // Asks the main window to close, as a window manager's close button does.
    void Close();

    // Reads the main window's client area; the result is kept for Pixel().
    const Image& Capture();
    std::uint32_t Pixel(int x, int y) const { return last_.Pixel(x, y); }
    // Captures until `matches` accepts the image; true if it did within `timeout`.
    bool WaitForImage(const std::function<bool(const Image&)>& matches, Milliseconds timeout = kWaitTimeout);

    // Message boxes: further viewable top-level windows of the program, with the program's title.
    std::vector<Window> MessageBoxes();
    Window WaitForMessageBox(Milliseconds timeout = kWaitTimeout);
    bool WaitForNoMessageBox(Milliseconds timeout = kWaitTimeout);
    void DismissWithEnter(Window box);

private:
    std::vector<Window> ProgramWindows();  // created top-level windows named as the program

    std::filesystem::path worldDir_;
    XvfbServer server_;
    XClient x_;
    std::optional<ChildProcess> windowManager_;
    std::optional<ChildProcess> program_;
    Window main_ = 0;
    Image last_;
};

}  // namespace e2e
