// Processes the end-to-end tests start: the program under test, a window manager, and a
// private X server; and waiting for what they do.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;
using Milliseconds = std::chrono::milliseconds;

// Generous enough for a loaded two-core CI machine; every wait polls and returns early.
inline constexpr Milliseconds kWaitTimeout = 10s;

// Polls `condition` every `step` until it holds or `timeout` has passed; the last answer.
bool WaitUntil(const std::function<bool()>& condition, Milliseconds timeout = kWaitTimeout, Milliseconds step = 10ms);

// How a child process ended.
struct ExitStatus {
    bool exited = false;  // ended by exit(): `code` is its status
    int code = -1;
    int signal = 0;  // killed by this signal
};

// A program run in its own process group with the given directory and extra environment;
// its standard error goes to a file that can be read back.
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

}  // namespace e2e
