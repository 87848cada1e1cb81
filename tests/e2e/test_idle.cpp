// While the program is inactive it waits for window events: its process uses no processor.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "colour_world_test.h"
#include "expect.h"
#include "session.h"
#include "worlds.h"

namespace e2e {
namespace {

// The processor time, user and system, that the process has used so far, in seconds.
std::optional<double> CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat{std::istreambuf_iterator<char>(in), {}};
    const auto nameEnd = stat.rfind(')');  // the name in parentheses may hold spaces
    if (nameEnd == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string skipped;
    for (int field = 3; field < 14; ++field) fields >> skipped;  // state up to cmajflt
    unsigned long long user = 0, system = 0;
    if (!(fields >> user >> system)) return std::nullopt;
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

std::optional<double> CpuSecondsOver(pid_t pid, Milliseconds period) {
    const auto before = CpuSeconds(pid);
    std::this_thread::sleep_for(period);
    const auto after = CpuSeconds(pid);
    if (!before || !after) return std::nullopt;
    return *after - *before;
}

using Idle = ColourWorldTest;

TEST_F(Idle, AnInactiveProgramUsesNoProcessor) {
    ASSERT_NO_FATAL_FAILURE(StartFocused());
    E2eSession& session = Session();
    const Window main = main_;
    ASSERT_TRUE(session.WaitForImage([](const Image& image) {
        return image.Pixel(1, 1) == ColourWorld::CellColour(0, 0);
    })) << session.Stderr();
    const pid_t pid = session.X().WindowPid(main);
    ASSERT_GT(pid, 0);

    // Active, it composes frames back to back: the measure sees a busy process. On a loaded
    // machine it gets less of a processor, so it is given several seconds to show it.
    const auto start = CpuSeconds(pid);
    ASSERT_TRUE(start);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto now = CpuSeconds(pid);
            return now && *now - *start > 0.1;
        },
        kWaitTimeout, 50ms))
        << "the active program used " << CpuSeconds(pid).value_or(0) - *start << " s";

    // Inactive, it blocks waiting for the next event. The bound is generous: it allows for
    // the handful of events that deactivation brings, not for a loop that polls.
    const Window other = session.X().CreateOwnWindow(0, 0, 100, 100);
    ASSERT_TRUE(session.X().Focus(other));
    // A loaded machine may keep it from taking the deactivation at once: it is given a few
    // seconds to go quiet (a program that polls never does) before the measure.
    WaitUntil([&] { return CpuSecondsOver(pid, 300ms).value_or(1) < 0.03; }, kWaitTimeout, 0ms);
    const auto inactive = CpuSecondsOver(pid, 3s);
    ASSERT_TRUE(inactive);
    EXPECT_LT(*inactive, 0.3);

    session.Close();
    EXPECT_TRUE(EndedWith(session.WaitForExit(), 0)) << session.Stderr();
}

}  // namespace
}  // namespace e2e
