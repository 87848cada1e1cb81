#include "platform/web/page_benchmark.h"

#include <emscripten.h>
#include <unistd.h>

#include <utility>

#include "main/main.h"

namespace {

EM_JS(double, page_benchmark_milliseconds, (), { return QuarnbyPage.benchmarkMilliseconds(); });
EM_JS(void, page_benchmark_done, (double framesPerSecond, double passMilliseconds, int frames, int passes), {
    QuarnbyPage.benchmarkDone({framesPerSecond, passMilliseconds, frames, passes});
});

// Runs body repeatedly for about the given time; returns how often and for how long.
template <class F>
std::pair<int, double> RunFor(double milliseconds, F&& body) {
    const double start = emscripten_get_now();
    int count = 0;
    double elapsed = 0;
    // The body runs before the time is checked, so even 0 milliseconds gives a count of 1 and the
    // division by passes is never by zero.
    do {
        body();
        ++count;
        elapsed = emscripten_get_now() - start;
    } while (elapsed < milliseconds);
    return {count, elapsed};
}

}  // namespace

double PageBenchmarkMilliseconds() { return page_benchmark_milliseconds(); }

void RunPageBenchmark(WebSystem& system, const char* programFile, double milliseconds) {
    if (::chdir("/world") != 0) return;
    // RunGame's start without its message loop, which would never return to time the frames.
    TApplication Application(system, programFile);
    Application.CreateForm(Form1);
    system.ShowMainWindow();
    // Returning here or after a failed chdir sends the page no figures.
    if (!Form1->Buffer) return;  // the error box said why
    const auto [frames, frameTime] = RunFor(milliseconds, [] {
        Form1->DXTimerTimer(&Form1->DXTimer, 1);
        Form1->FlushCanvas();
    });
    const auto [passes, passTime] = RunFor(milliseconds, [] { Form1->DrawMap(0, 0); });
    // Uses measured times, as the last run overshoots: 120 frames in 2000 ms give 60 per second,
    // 50 passes in 2000 ms give 40 ms each.
    page_benchmark_done(frames * 1000.0 / frameTime, passTime / passes, frames, passes);
}
