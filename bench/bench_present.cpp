// The present step alone: a 640 x 480 buffer into a real window through the SDL system.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "bench.h"
#include "platform/sdl/sdl_system.h"

namespace {

// Google Benchmark calls one function, which opens a window, fills a pixel buffer once, then in
// its timed loop copies the buffer into the client pixels and presents them; the setup stays
// outside the timing.
constexpr int kWidth = 640, kHeight = 480;

void Present(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY: run under an X server (scripts/bench.sh starts one)");
        return;
    }
    std::unique_ptr<toolkit::TSystem> system;
    try {
        system = CreateSdlSystem();
        system->CreateMainWindow({0, 0, kWidth, kHeight}, "Quarnby bench");
        system->ShowMainWindow();
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    toolkit::TSystemEvent event;
    // Takes out the events queued so far, since the timed loop polls none.
    while (system->PollEvent(event)) {
    }
    std::vector<std::uint32_t> buffer(std::size_t(kWidth) * kHeight);
    // Keeps the product's low 24 bits, so neighbouring pixels differ: i = 1 gives 0x3779B1.
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = std::uint32_t(i * 2654435761u) & 0xFFFFFF;

    for (auto _ : state) {
        // As the frame does: the buffer into the client area's pixels, then on screen.
        const toolkit::TPixels client = system->ClientPixels();
        // The smaller extents keep the copy inside both buffers: a client of 800 x 400 gets 640 x
        // 400.
        const int width = std::min(client.Width, kWidth), height = std::min(client.Height, kHeight);
        // Row by row, as the client's Pitch may differ from kWidth.
        for (int y = 0; y < height; ++y)
            std::memcpy(client.Data + std::size_t(y) * client.Pitch, buffer.data() + std::size_t(y) * kWidth,
                        std::size_t(width) * 4);
        system->PresentClient({0, 0, width, height});
    }
}

}  // namespace

void RegisterPresentBenchmark() {
    benchmark::RegisterBenchmark("Present", Present)->Unit(benchmark::kMicrosecond)->Iterations(300);
}
