/*
 * Starts programs and an X server by fork and exec, waits for them by polling, and ends and reaps
 * them on destruction. ChildProcess keeps its outcome in status_, which stays empty until a
 * waitpid() call collects the child; Running(), WaitForExit() and Kill() all go through it.
 * XvfbServer learns its display number through a pipe, and its constructor returns only once that
 * number has arrived.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <X11/Xlib.h>

extern char** environ;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// A status that is neither an exit nor a death by signal gives no value, so Running() still counts
// the child as alive.
std::optional<ExitStatus> DecodeStatus(int status) {
    if (WIFEXITED(status)) return ExitStatus{true, WEXITSTATUS(status), 0};
    if (WIFSIGNALED(status)) return ExitStatus{false, -1, WTERMSIG(status)};
    return std::nullopt;
}

// argv and envp are made before fork: the child may only call async-signal-safe functions.
struct ExecArgs {
    std::vector<std::string> strings;
    std::vector<char*> pointers;

    // The pointers lead into the buffers of `strings`, so neither the vector nor its texts may
    // change afterwards. The closing null pointer is how exec finds the end of the list.
    explicit ExecArgs(std::vector<std::string> s) : strings(std::move(s)) {
        for (auto& text : strings) pointers.push_back(text.data());
        pointers.push_back(nullptr);
    }
    char** Get() { return pointers.data(); }
};

// With changes {DISPLAY, ":5"} and {SDL_VIDEODRIVER, ""}, both inherited entries are left out and
// only "DISPLAY=:5" is appended.
std::vector<std::string> EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        const bool replaced =
            std::any_of(changes.begin(), changes.end(), [&](const auto& change) { return change.first == name; });
        if (!replaced) result.push_back(text);
    }
    for (const auto& [name, value] : changes)
        if (!value.empty()) result.push_back(name + "=" + value);  // an empty value removes it
    return result;
}

std::filesystem::path TempFileName(const std::string& stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
    // mkstemp() creates the file and writes the chosen name over the X's in `pattern`, which is
    // why `pattern` is the result. The file stays, empty, to hold the name.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("cannot make a temporary file");
    ::close(fd);
    return pattern;
}

void SleepFor(Milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace

bool WaitUntil(const std::function<bool()>& condition, Milliseconds timeout, Milliseconds step) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Tested before the deadline is looked at, so the condition runs at least once even with a
        // zero timeout, and once more after the last sleep. A wait can therefore overrun its
        // timeout by about one step.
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
    // Written by the child when the program cannot be run (a build relinking it meanwhile,
    // say), so that the failure shows why no window came.
    const std::string cannotRun = "e2e: cannot run " + program.string() + "\n";
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Its own group, so that teardown also ends any helper process it forks.
        ::setpgid(0, 0);
        // No O_CREAT is needed, since TempFileName() has already made the file.
        const int err = ::open(errPath.c_str(), O_WRONLY | O_TRUNC);
        const int null = ::open("/dev/null", O_RDWR);
        // 126 marks a failed setup, as against 127 below for a program that could not be executed.
        if (err < 0 || null < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err, 2);
        // Only the three standard descriptors go to the program (none of ours, nor those a
        // test runner left open), so that a limit on open files means there what it means
        // for a player.
        ::close_range(3, ~0U, 0);
        ::execve(argv.Get()[0], argv.Get(), envp.Get());
        // Reached only when execve() fails. Descriptor 2 is the error file by now, so Stderr()
        // returns this message.
        [[maybe_unused]] const ssize_t written = ::write(2, cannotRun.data(), cannotRun.size());
        ::_exit(127);
    }
    ::setpgid(pid_, pid_);  // also from here, so that a kill right after start reaches the group
}

ChildProcess::~ChildProcess() {
    Kill();
    // The overload with an error code does not throw when the removal fails, as a destructor must
    // not.
    std::error_code ignored;
    std::filesystem::remove(stderrFile_, ignored);
}

std::optional<ExitStatus> ChildProcess::WaitForExit(Milliseconds timeout) {
    WaitUntil([this] { return !Running(); }, timeout, 5ms);
    // Still empty if the time ran out. Once the process has ended, later calls return the same
    // status without waiting.
    return status_;
}

bool ChildProcess::Running() {
    // A child can be collected only once, so the stored status has to answer each later call.
    if (status_) return false;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) status_ = DecodeStatus(status);
    return !status_;
}

void ChildProcess::Kill() {
    if (pid_ <= 0) return;
    // Running() also reaps a child that has already ended. Its pid may then be given to another
    // process, so no signal is sent.
    if (!Running()) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    // Blocks until the killed child is collected, so no zombie stays behind. The status then
    // normally shows signal 9 with code -1.
    if (::waitpid(pid_, &status, 0) == pid_) status_ = DecodeStatus(status);
}

std::string ChildProcess::Stderr() const {
    std::ifstream in(stderrFile_, std::ios::binary);
    std::ostringstream text;
    // Reads from the start of the file on each call, so while the program runs this gives what it
    // has written so far. An empty file gives an empty string.
    text << in.rdbuf();
    return text.str();
}

// ---- XvfbServer ----

XvfbServer::XvfbServer() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // pipe() sets no close-on-exec flag, so the write end stays open in Xvfb under the same
    // number, which is passed as an argument.
    ExecArgs argv({QUARNBY_XVFB, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten",
                   "tcp", "-noreset"});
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
    const auto deadline = Clock::now() + kWaitTimeout;
    // The number may arrive in pieces; the newline shows that it is complete.
    while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        // Waiting in slices of 100 ms lets the loop look at the deadline again while nothing
        // arrives.
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[32];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        // With the parent's write end closed, a server that exits early causes end of file here,
        // which ends the wait before the deadline.
        if (n <= 0) break;
        number.append(buffer, std::size_t(n));
    }
    ::close(fds[0]);
    // The destructor does not run for a constructor that throws, so the child is killed and reaped
    // here first.
    if (number.find('\n') == std::string::npos) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not start");
    }
    // "99\n" becomes ":99".
    display_ = ":" + number.substr(0, number.find('\n'));
}

XvfbServer::~XvfbServer() {
    ::kill(pid_, SIGTERM);
    // SIGTERM lets the server remove its socket and lock file; SIGKILL follows only if it has not
    // ended after five seconds. The condition itself reaps the child.
    const bool ended = WaitUntil([this] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5s, 5ms);
    if (!ended) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string UnusedDisplayName() {
    for (int number = 4000; number < 4100; ++number) {
        const std::string name = ":" + std::to_string(number);
        // A socket file rules a number out even if its server is gone. The connection attempt then
        // catches a server that answers without such a file.
        if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) continue;
        Display* display = XOpenDisplay(name.c_str());
        if (!display) return name;
        XCloseDisplay(display);
    }
    throw std::runtime_error("no unused display number");
}

}  // namespace e2e
