// The page's program: the game in the page's world folder, started again whenever the page
// asks; or, in the page's benchmark mode, the frame tick timed back to back.
#include <emscripten.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "main/main.h"
#include "platform/web/web_system.h"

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
    do {
        body();
        ++count;
        elapsed = emscripten_get_now() - start;
    } while (elapsed < milliseconds);
    return {count, elapsed};
}

// The frame tick (tile pass, knight, buffer to the canvas) back to back without waiting for
// the display, then the tile pass alone, on the sample world; the figures go to the page.
void Benchmark(WebSystem& system, double milliseconds) {
    if (::chdir("/world") != 0) return;
    TApplication Application(system, "Quarnby");
    Application.CreateForm(Form1);
    system.ShowMainWindow();
    if (!Form1->Buffer) return;  // the error box said why
    const auto [frames, frameTime] = RunFor(milliseconds, [] {
        Form1->DXTimerTimer(&Form1->DXTimer, 1);
        Form1->FlushCanvas();
    });
    const auto [passes, passTime] = RunFor(milliseconds, [] { Form1->DrawMap(0, 0); });
    page_benchmark_done(frames * 1000.0 / frameTime, passTime / passes, frames, passes);
}

}  // namespace

int main() {
    const auto system = CreateWebSystem();
    if (const double milliseconds = page_benchmark_milliseconds(); milliseconds > 0) {
        Benchmark(*system, milliseconds);
        return 0;
    }
    for (;;) {
        const std::string world = system->WaitForStart();
        if (::chdir(world.c_str()) != 0) std::fprintf(stderr, "Quarnby: no folder %s\n", world.c_str());
        try {
            TApplication Application(*system, "Quarnby");
            Application.Initialize();
            Application.CreateForm(Form1);
            Application.Run();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Quarnby: %s\n", error.what());
        }
        system->GameEnded();
    }
}
