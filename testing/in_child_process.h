// Runs a test's heavy part in a child process of its own, so that what it holds is measured
// from the child's start (not hidden under what the test process held before) and leaves
// the test process's memory as it was for the tests after it.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

namespace test_support {

struct ChildOutcome {
    int code = -1;         // what work returned, or -1 when the child did not end by itself
    long peakGrowth = -1;  // how far the child's peak resident size grew past its start, in bytes
};

inline long PeakResidentBytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L;
}

// Lets the process map at most extraBytes more than it has mapped now (RLIMIT_AS), so that
// an allocation past that fails as it does when memory runs out. For a child process only:
// the limit cannot be raised again. False when the mapped size cannot be read or the limit
// cannot be set. AddressSanitizer maps far more than any such limit, so tests skip it there.
inline bool LimitAddressSpace(std::size_t extraBytes) {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return false;
    unsigned long pages = 0;
    const bool read = std::fscanf(statm, "%lu", &pages) == 1;
    std::fclose(statm);
    if (!read) return false;
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0) return false;
    limit.rlim_cur = std::min<rlim_t>(pages * rlim_t(::sysconf(_SC_PAGESIZE)) + extraBytes, limit.rlim_max);
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// What the child ends with when work throws.
inline constexpr int kThrew = 125;

// work returns 0 when all was as expected, else a code that says what was not.
inline ChildOutcome RunInChildProcess(const std::function<int()>& work) {
    int ends[2];
    if (::pipe(ends) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        const long before = PeakResidentBytes();
        int code = kThrew;
        try {
            code = work();
        } catch (...) {  // never back into the test framework, which would run on in the child
        }
        const long growth = PeakResidentBytes() - before;
        [[maybe_unused]] const ssize_t n = ::write(ends[1], &growth, sizeof growth);
        ::_exit(code);
    }
    ::close(ends[1]);
    ChildOutcome outcome;
    if (pid < 0 || ::read(ends[0], &outcome.peakGrowth, sizeof outcome.peakGrowth) != sizeof outcome.peakGrowth)
        outcome.peakGrowth = -1;
    ::close(ends[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) outcome.code = WEXITSTATUS(status);
    return outcome;
}

}  // namespace test_support
