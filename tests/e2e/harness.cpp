/*
 * Starts a private Xvfb, connects to it as an X client, runs the program there as a child process
 * and watches it from outside. Nearly all waiting goes through WaitUntil, which polls a condition
 * that asks the X server or waitpid afresh. Window creation and mapping arrive as events on the
 * root window; PumpEvents gathers them into lists from which the main window and the message boxes
 * are picked by title. A session connects first, then starts a window manager if one is wanted,
 * then the program. X errors are swallowed, so a failed request shows up as an empty result or a
 * timeout.
 */
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Windows come and go under our feet (the program's message boxes, its exit): a request on
// a vanished window must fail quietly, not end the test run as Xlib's default handler does.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// exit(3) becomes {true, 3, 0} and an end by SIGKILL {false, -1, 9}. Any other status gives
// nullopt, which ChildProcess treats as still running.
std::optional<ExitStatus> DecodeStatus(int status) {
    if (WIFEXITED(status)) return ExitStatus{true, WEXITSTATUS(status), 0};
    if (WIFSIGNALED(status)) return ExitStatus{false, -1, WTERMSIG(status)};
    return std::nullopt;
}

// argv and envp are made before fork: the child may only call async-signal-safe functions.
struct ExecArgs {
    std::vector<std::string> strings;
    // These point into the characters of strings, so an object must not be copied, nor its strings
    // changed, once it is built.
    std::vector<char*> pointers;

    explicit ExecArgs(std::vector<std::string> s) : strings(std::move(s)) {
        for (auto& text : strings) pointers.push_back(text.data());
        // The exec functions find the end of the list by this null pointer.
        pointers.push_back(nullptr);
    }
    char** Get() { return pointers.data(); }
};

// Copies this process's environment except for the names in changes, then appends those anew, so
// that no name that changes appears twice. With {"WAYLAND_DISPLAY", ""} the inherited entry is
// dropped and none is added.
std::vector<std::string> EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        const bool replaced = std::any_of(changes.begin(), changes.end(),
                                          [&](const auto& change) { return change.first == name; });
        if (!replaced) result.push_back(text);
    }
    for (const auto& [name, value] : changes)
        if (!value.empty()) result.push_back(name + "=" + value);  // an empty value removes it
    return result;
}

std::filesystem::path TempFileName(const std::string& stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
    // mkstemp fills in the X's in place and creates the file, which reserves the name. The
    // descriptor is not needed, as the file is opened again by name; removing it is up to the
    // caller.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("cannot make a temporary file");
    ::close(fd);
    return pattern;
}

void SleepFor(Milliseconds duration) { std::this_thread::sleep_for(duration); }

// A text property of any type: SDL's message boxes store WM_NAME as UTF-8, not as STRING.
std::optional<std::string> TextProperty(Display* display, Window window, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 4096 bytes are read and a longer text is cut.
    if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                           &remaining, &data) != Success)
        return std::nullopt;
    std::optional<std::string> text;
    // For a property that is not set the call still succeeds, but with format 0, so the result
    // stays nullopt.
    if (data && format == 8) text = std::string(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return text;
}

std::optional<std::string> WindowName(Display* display, Window window) {
    if (auto name = TextProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False))) return name;
    return TextProperty(display, window, XA_WM_NAME);
}

}  // namespace

// The condition is tested before the clock, so it runs at least once even with a zero timeout, and
// once more after the last sleep. With a timeout of 20 ms and steps of 10 ms it is asked at about
// 0, 10 and 20 ms. A slow condition is not interrupted and can overrun the timeout.
bool WaitUntil(const std::function<bool()>& condition, Milliseconds timeout, Milliseconds step) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
        SleepFor(step);
    }
}

// ---- ChildProcess ----

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::filesystem::path& workingDir,
                           const std::vector<std::pair<std::string, std::string>>& environment,
                           const std::vector<std::string>& arguments)
    : stderrFile_(TempFileName("quarnby-e2e-stderr")) {
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    ExecArgs argv(std::move(words));
    ExecArgs envp(EnvironmentWith(environment));
    const std::string dir = workingDir.string();
    const std::string errPath = stderrFile_.string();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Its own group, so that teardown also ends any helper process it forks.
        ::setpgid(0, 0);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_TRUNC);
        const int null = ::open("/dev/null", O_RDWR);
        // A failed setup ends the child with 126 and a failed execve with 127. Neither throws in
        // the parent: both arrive through WaitForExit as ordinary exit codes.
        if (err < 0 || null < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err, 2);
        ::execve(argv.Get()[0], argv.Get(), envp.Get());
        ::_exit(127);
    }
    ::setpgid(pid_, pid_);  // also from here, so that a kill right after start reaches the group
}

// The process ends before its error file is removed. The overload with an error code keeps a
// failed removal from throwing out of the destructor.
ChildProcess::~ChildProcess() {
    Kill();
    std::error_code ignored;
    std::filesystem::remove(stderrFile_, ignored);
}

std::optional<ExitStatus> ChildProcess::WaitForExit(Milliseconds timeout) {
    // The answer of WaitUntil is not needed: Running fills status_ when it reaps the child, so an
    // empty status_ means that the time ran out.
    WaitUntil([this] { return !Running(); }, timeout, 5ms);
    return status_;
}

bool ChildProcess::Running() {
    // A child can be reaped only once, and its pid may be reused afterwards, so the stored status
    // answers all later calls.
    if (status_) return false;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) status_ = DecodeStatus(status);
    return !status_;
}

void ChildProcess::Kill() {
    if (pid_ <= 0) return;
    // Reaps a program that has already ended and keeps its real status; the group is signalled
    // only while the program itself runs.
    if (!Running()) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    // Blocks until the child is reaped, so that status_ is already set when Kill returns.
    if (::waitpid(pid_, &status, 0) == pid_) status_ = DecodeStatus(status);
}

// Can be called while the program runs; it then returns what has been written so far.
std::string ChildProcess::Stderr() const {
    std::ifstream in(stderrFile_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---- XvfbServer ----

XvfbServer::XvfbServer() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // The child inherits the pipe's write end across exec under the same descriptor number, which
    // is why the number can be passed as an argument.
    ExecArgs argv({QUARNBY_XVFB, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp", "-noreset"});
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::close(fds[0]);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execv(argv.Get()[0], argv.Get());
        ::_exit(127);
    }
    ::close(fds[1]);
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    // Each poll lasts at most 100 ms so that the deadline is looked at again. The parent has
    // closed its own write end, so if Xvfb dies, read returns 0 and the loop ends at once instead
    // of using up the timeout.
    const auto deadline = Clock::now() + kWaitTimeout;
    while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[32];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, std::size_t(n));
    }
    ::close(fds[0]);
    // Only the newline shows that the number is complete, since it may arrive in pieces. The
    // destructor does not run when a constructor throws, so the child is killed and reaped here.
    if (number.find('\n') == std::string::npos) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not start");
    }
    // "99" followed by a newline becomes ":99".
    display_ = ":" + number.substr(0, number.find('\n'));
}

XvfbServer::~XvfbServer() {
    ::kill(pid_, SIGTERM);
    // The condition itself reaps the server once it has ended. SIGTERM lets Xvfb clean up after
    // itself; SIGKILL follows only if five seconds were not enough.
    const bool ended = WaitUntil([this] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5s, 5ms);
    if (!ended) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

// Tries 4000 to 4099. A number with a socket file is passed over, whether or not a server still
// listens there; of the rest, the first that refuses a connection is returned.
std::string UnusedDisplayName() {
    for (int number = 4000; number < 4100; ++number) {
        const std::string name = ":" + std::to_string(number);
        if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) continue;
        Display* display = XOpenDisplay(name.c_str());
        if (!display) return name;
        XCloseDisplay(display);
    }
    throw std::runtime_error("no unused display number");
}

std::filesystem::path ProgramPath() { return QUARNBY_PROGRAM; }

std::vector<std::pair<std::string, std::string>> ProgramEnvironment(const std::string& display) {
    // SDL is held to X11 so that an environment meant for headless runs does not divert it.
    return {{"DISPLAY", display}, {"SDL_VIDEODRIVER", "x11"}, {"WAYLAND_DISPLAY", ""}};
}

// ---- E2eSession ----

E2eSession::E2eSession(std::filesystem::path worldDir) : worldDir_(std::move(worldDir)) {
    // The handler holds for the whole process, not just for this connection.
    XSetErrorHandler(IgnoreXError);
    WaitUntil([this] { return (display_ = XOpenDisplay(server_.DisplayName().c_str())) != nullptr; });
    // The destructor of the session does not run after this throw, but server_ is already built
    // and its own destructor stops Xvfb.
    if (!display_) throw std::runtime_error("cannot connect to " + server_.DisplayName());
    // Creation and mapping of every top-level window, in order.
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    // The server has taken in the event selection when this returns, so no window of a program
    // started later is missed.
    XSync(display_, False);
}

E2eSession::~E2eSession() {
    // The program goes first, while its display still exists. The window manager and then the
    // server end after this body, as members are destroyed in reverse order.
    Stop();
    for (Window window : own_) XDestroyWindow(display_, window);
    if (display_) XCloseDisplay(display_);
}

void E2eSession::Start() { Start(ProgramPath(), {}); }

void E2eSession::Start(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    // emplace destroys a program from an earlier call first, which kills it if it still runs.
    program_.emplace(program, worldDir_, ProgramEnvironment(server_.DisplayName()), arguments);
}

bool E2eSession::StartWindowManager(const std::filesystem::path& program) {
    windowManager_.emplace(program, worldDir_, ProgramEnvironment(server_.DisplayName()));
    // A window manager announces itself with this property on the root window.
    const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    return WaitUntil([&] {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False,
                                              AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
                           count == 1;
        // Xlib allocates the data on each successful poll, so it is freed on each one, found or
        // not.
        if (data) XFree(data);
        return found;
    });
}

// Climbs from parent to parent until the next one is the root. A parent of 0 means that window is
// the root itself; if a query fails, the last window reached is returned.
Window E2eSession::TopLevelOf(Window window) {
    for (;;) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return window;
        if (children) XFree(children);
        if (parent == root || parent == 0) return window;
        window = parent;
    }
}

void E2eSession::Stop() {
    // program_ is kept, so WaitForExit and Stderr still answer after a stop.
    if (program_) program_->Kill();
}

void E2eSession::PumpEvents() {
    // XPending does not block, and XNextEvent would on an empty queue, so it is called only when
    // an event is waiting.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == CreateNotify && event.xcreatewindow.parent == DefaultRootWindow(display_)) {
            // Windows of the test and of a window manager land here too; ProgramWindows sorts them
            // out.
            created_.push_back(event.xcreatewindow.window);
        } else if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(display_)) {
            if (std::find(mapped_.begin(), mapped_.end(), event.xmap.window) == mapped_.end())
                mapped_.push_back(event.xmap.window);
        }
    }
}

std::vector<Window> E2eSession::ProgramWindows() {
    PumpEvents();
    std::vector<Window> result;
    for (Window window : created_) {
        if (std::find(own_.begin(), own_.end(), window) != own_.end()) continue;
        // The title is read anew on each call, because it may be set after the window is created.
        // A destroyed window stays in created_ but has no name any more, so it drops out here.
        if (WindowName(display_, window) == kTitle) result.push_back(window);
    }
    return result;
}

Window E2eSession::MainWindow() {
    // The program makes its main window first; message boxes come later.
    if (!main_) {
        const auto windows = ProgramWindows();
        // Once found, the window is kept for good. Otherwise a message box that outlived it would
        // become the first in the list and pass for the main window.
        if (!windows.empty()) main_ = windows.front();
    }
    return main_;
}

Window E2eSession::WaitForMainWindow(Milliseconds timeout) {
    const auto mapped = [this] { return MainWindow() && WindowGeometry(main_).value_or(Geometry{}).viewable; };
    WaitUntil(mapped, timeout);
    // Looked up again because the wait may have timed out with a window that exists but is not
    // mapped; that case gives 0 as well.
    const auto geometry = main_ ? WindowGeometry(main_) : std::nullopt;
    return geometry && geometry->viewable ? main_ : 0;
}

bool E2eSession::WasEverMapped(Window window) {
    PumpEvents();
    // mapped_ is a history, so a window since unmapped or destroyed still counts. Only mappings
    // directly under the root are recorded, not those inside a window manager's frame.
    return std::find(mapped_.begin(), mapped_.end(), window) != mapped_.end();
}

std::optional<E2eSession::Geometry> E2eSession::WindowGeometry(Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    // The position in the attributes is relative to the parent, so the window's origin is
    // translated to the root. A borderless client at (4, 24) in a frame at (100, 50) gives (104,
    // 74).
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return Geometry{x, y, attributes.width, attributes.height, attributes.map_state == IsViewable};
}

const Image& E2eSession::Capture() {
    // Emptied first, so that each early return leaves an image of width 0, the sign that nothing
    // could be read. The returned reference is to last_, which the next capture overwrites.
    last_ = {};
    const auto geometry = MainWindow() ? WindowGeometry(main_) : std::nullopt;
    if (!geometry || !geometry->viewable) return last_;
    XImage* image = XGetImage(display_, main_, 0, 0, unsigned(geometry->width), unsigned(geometry->height),
                              AllPlanes, ZPixmap);
    // The window may have vanished or shrunk since its geometry was read; the request then fails
    // and the image stays empty.
    if (!image) return last_;
    last_.width = geometry->width;
    last_.height = geometry->height;
    last_.pixels.resize(std::size_t(last_.width) * std::size_t(last_.height));
    // Rows are stored one after another: with width 4, pixel (1, 2) has index 2 * 4 + 1 = 9. The
    // mask clears the top byte, so no stored pixel can equal kOutside.
    for (int y = 0; y < last_.height; ++y)
        for (int x = 0; x < last_.width; ++x)
            last_.pixels[std::size_t(y) * std::size_t(last_.width) + std::size_t(x)] =
                std::uint32_t(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return last_;
}

bool E2eSession::WaitForImage(const std::function<bool(const Image&)>& matches, Milliseconds timeout) {
    return WaitUntil(
        [&] {
            const Image& image = Capture();
            // matches is not called for a failed capture. The accepted image remains in last_,
            // where Pixel reads it.
            return image.width > 0 && matches(image);
        },
        timeout, 15ms);
}

bool E2eSession::Focus(Window window) {
    // Without a window manager nobody hands out the focus; it must be set explicitly.
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
    // The server refuses the focus to a window that is not viewable, and that error is swallowed;
    // it shows only as a timeout here and a false result.
    return WaitUntil([&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus == window;
    });
}

void E2eSession::PressKey(unsigned long keysym, int times) {
    // No modifier is pressed, so a keysym that needs Shift yields the unshifted character of its
    // key.
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    for (int i = 0; i < times; ++i) {
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        // Without the flush the request could sit in Xlib's buffer, and the press would reach the
        // server together with the release.
        XFlush(display_);
        SleepFor(3ms);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XFlush(display_);
        SleepFor(3ms);
    }
    // On return the server has handled all the events, but the program may not have: wait for the
    // effect before checking it.
    XSync(display_, False);
}

std::vector<Window> E2eSession::MessageBoxes() {
    const Window main = MainWindow();
    std::vector<Window> boxes;
    for (Window window : ProgramWindows())
        if (window != main && WindowGeometry(window).value_or(Geometry{}).viewable) boxes.push_back(window);
    return boxes;
}

Window E2eSession::WaitForMessageBox(Milliseconds timeout) {
    Window box = 0;
    WaitUntil(
        [&] {
            const auto boxes = MessageBoxes();
            // With several boxes open this is the one created first.
            box = boxes.empty() ? 0 : boxes.front();
            return box != 0;
        },
        timeout);
    return box;
}

bool E2eSession::WaitForNoMessageBox(Milliseconds timeout) {
    // Also true at once when no box has appeared yet, so wait for the box before waiting for its
    // end.
    return WaitUntil([this] { return MessageBoxes().empty(); }, timeout);
}

void E2eSession::DismissWithEnter(Window box) {
    // The box acts when Return is let go, so press and release both go to it.
    Focus(box);
    PressKey(XK_Return);
}

void E2eSession::Close() {
    const Window window = MainWindow();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    // WM_PROTOCOLS with WM_DELETE_WINDOW is a request that the program handles itself. This
    // returns without waiting for the outcome; WaitForExit tells whether the program ended.
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
}

std::optional<ExitStatus> E2eSession::WaitForExit(Milliseconds timeout) {
    // nullopt stands both for a program that was not started and for one still running at the
    // timeout.
    return program_ ? program_->WaitForExit(timeout) : std::nullopt;
}

std::string E2eSession::Stderr() const { return program_ ? program_->Stderr() : std::string(); }

Window E2eSession::CreateOwnWindow(int x, int y, int width, int height) {
    const int screen = DefaultScreen(display_);
    const Window window =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, unsigned(width), unsigned(height), 0,
                            BlackPixel(display_, screen), BlackPixel(display_, screen));
    // Recorded so that ProgramWindows skips it and the destructor destroys it.
    own_.push_back(window);
    XStoreName(display_, window, "e2e cover");
    XMapRaised(display_, window);
    XSync(display_, False);
    // Returns only when the window is viewable or the wait has timed out, so a test can rely on it
    // covering what lies below.
    WaitForMapState(window, true);
    return window;
}

void E2eSession::UnmapOwnWindows(const std::vector<Window>& windows) {
    for (Window window : windows) XUnmapWindow(display_, window);
    XSync(display_, False);
    // Waiting in a second loop keeps the unmap requests together. The windows stay in own_ and are
    // destroyed with the session.
    for (Window window : windows) WaitForMapState(window, false);
}

bool E2eSession::WaitForMapState(Window window, bool viewable, Milliseconds timeout) {
    return WaitUntil(
        [&] {
            const auto geometry = WindowGeometry(window);
            // A destroyed window has no geometry and so matches neither state: waiting for it to
            // be unmapped times out.
            return geometry && geometry->viewable == viewable;
        },
        timeout);
}

}  // namespace e2e
