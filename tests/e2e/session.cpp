#include "session.h"

#include <signal.h>

#include <X11/keysym.h>

namespace e2e {

namespace {

// Changes after the base: a name given in both takes its value from `changes`.
Environment With(Environment base, const Environment& changes) {
    for (const auto& change : changes) {
        std::erase_if(base, [&](const auto& entry) { return entry.first == change.first; });
        base.push_back(change);
    }
    return base;
}

}  // namespace

E2eSession::E2eSession(std::filesystem::path worldDir) : worldDir_(std::move(worldDir)), x_(server_.DisplayName()) {}

E2eSession::~E2eSession() { Stop(); }

void E2eSession::Start(const Environment& changes) { Start(ProgramPath(), {}, changes); }

void E2eSession::Start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const Environment& changes) {
    program_.emplace(program, worldDir_, With(ProgramEnvironment(server_.DisplayName()), changes), arguments);
}

void E2eSession::Stop() {
    if (program_) program_->Kill();
}

void E2eSession::Signal(int signal) {
    if (program_ && program_->Running()) ::kill(program_->Pid(), signal);
}

bool E2eSession::StartWindowManager(const std::filesystem::path& program) {
    windowManager_.emplace(program, worldDir_, ProgramEnvironment(server_.DisplayName()));
    if (!WaitUntil([this] { return x_.HasWindowManager(); })) return false;
    // It announces itself before its event loop runs and drops the requests that come before:
    // it has taken over once it frames a window of ours, whose mapping is asked for again
    // until then.
    Display* display = x_.XDisplay();
    const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    const bool framed = WaitUntil(
        [&] {
            XMapWindow(display, probe);
            XSync(display, False);
            return x_.TopLevelOf(probe) != probe;
        },
        kWaitTimeout, 50ms);
    XDestroyWindow(display, probe);
    XSync(display, False);
    return framed;
}

std::optional<ExitStatus> E2eSession::WaitForExit(Milliseconds timeout) {
    return program_ ? program_->WaitForExit(timeout) : std::nullopt;
}

std::string E2eSession::Stderr() const { return program_ ? program_->Stderr() : std::string(); }

std::vector<Window> E2eSession::ProgramWindows() {
    std::vector<Window> result;
    for (Window window : x_.CreatedWindows())
        if (x_.WindowName(window) == kTitle) result.push_back(window);
    return result;
}

Window E2eSession::MainWindow() {
    // The program makes its main window first; message boxes come later.
    if (!main_) {
        const auto windows = ProgramWindows();
        if (!windows.empty()) main_ = windows.front();
    }
    return main_;
}

Window E2eSession::WaitForMainWindow(Milliseconds timeout) {
    const auto viewable = [this] { return x_.WindowGeometry(main_).value_or(XClient::Geometry{}).viewable; };
    WaitUntil([&] { return MainWindow() && viewable(); }, timeout);
    return main_ && viewable() ? main_ : 0;
}

void E2eSession::Close() { x_.RequestClose(MainWindow()); }

const Image& E2eSession::Capture() {
    last_ = MainWindow() ? x_.Capture(main_) : Image{};
    return last_;
}

bool E2eSession::WaitForImage(const std::function<bool(const Image&)>& matches, Milliseconds timeout) {
    return WaitUntil(
        [&] {
            const Image& image = Capture();
            return image.width > 0 && matches(image);
        },
        timeout, 15ms);
}

std::vector<Window> E2eSession::MessageBoxes() {
    const Window main = MainWindow();
    std::vector<Window> boxes;
    for (Window window : ProgramWindows())
        if (window != main && x_.WindowGeometry(window).value_or(XClient::Geometry{}).viewable) boxes.push_back(window);
    return boxes;
}

Window E2eSession::WaitForMessageBox(Milliseconds timeout) {
    Window box = 0;
    WaitUntil(
        [&] {
            const auto boxes = MessageBoxes();
            box = boxes.empty() ? 0 : boxes.front();
            return box != 0;
        },
        timeout);
    return box;
}

bool E2eSession::WaitForNoMessageBox(Milliseconds timeout) {
    return WaitUntil([this] { return MessageBoxes().empty(); }, timeout);
}

void E2eSession::DismissWithEnter(Window box) {
    // The box acts when Return is let go, so press and release both go to it.
    x_.Focus(box);
    x_.PressKey(XK_Return);
}

}  // namespace e2e
