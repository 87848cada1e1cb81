// The row kernels of every instruction set the processor has, timed in turn on the same rows
// within each iteration: rows of 64 (a tile), 256 and 4000 pixels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench.h"
#include "toolkit/pictures/pixel_rows.h"

using namespace toolkit;  // the toolkit's kernels measured

namespace {

using Clock = std::chrono::steady_clock;

// The rows a kernel works on, random. For the transparent copy, pixels the key (the knight's
// background is one colour) a third of the time at random, and, as in a picture drawn on a
// background, in runs of key and other pixels of 4 to 19 each.
struct Rows {
    static constexpr std::uint32_t kKey = 0xFF00FF;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> pixels, runs, palette, dst;

    explicit Rows(int width)
        : bytes(std::size_t(width) * 4),
          pixels(std::size_t(width)),
          runs(std::size_t(width)),
          palette(256),
          dst(std::size_t(width)) {
        std::mt19937 random(3);
        for (auto& b : bytes) b = std::uint8_t(random());
        for (auto& p : pixels) p = random() % 3 == 0 ? kKey : std::uint32_t(random()) & 0xFFFFFF;
        bool key = true;
        for (std::size_t x = 0; x < runs.size(); key = !key)
            for (std::size_t end = std::min(runs.size(), x + 4 + random() % 16); x < end; ++x)
                runs[x] = key ? kKey : std::uint32_t(random()) & 0xFFFFFF;
        for (auto& p : palette) p = std::uint32_t(random()) & 0xFFFFFF;
    }
};

using Kernel = std::function<void(const TRowKernels&, Rows&, int width)>;

// Per iteration, each instruction set in turn, then the kernels in use (RowKernels, "chosen"),
// does the same rows enough times to take some tens of microseconds. Counters: median
// nanoseconds per row for each, and the scalar kernel's time over each one's (above 1:
// faster than scalar).
void KernelsInTurn(benchmark::State& state, const Kernel& kernel, int width) {
    std::vector<std::pair<std::string, const TRowKernels*>> sets;
    for (const TRowIsa isa : SupportedRowIsas()) sets.emplace_back(RowIsaName(isa), &RowKernelsFor(isa));
    sets.emplace_back("chosen", &RowKernels());
    Rows rows(width);
    const int calls = std::max(1, (1 << 16) / width);
    std::vector<std::vector<double>> times(sets.size());
    for (auto _ : state)
        for (std::size_t i = 0; i < sets.size(); ++i) {
            const TRowKernels& kernels = *sets[i].second;
            const auto start = Clock::now();
            for (int call = 0; call < calls; ++call) {
                kernel(kernels, rows, width);
                benchmark::ClobberMemory();
            }
            times[i].push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls);
        }
    const double scalar = Median(times[0]);
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const double t = Median(times[i]);
        state.counters[sets[i].first + "_ns"] = t;
        if (i > 0) state.counters["scalar/" + sets[i].first] = scalar / t;
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(width) * calls * std::int64_t(sets.size()));
}

}  // namespace

void RegisterPixelRowBenchmarks() {
    const std::pair<const char*, Kernel> kernels[] = {
        {"From24", [](const TRowKernels& k, Rows& r, int w) { k.From24(r.bytes.data(), r.dst.data(), w); }},
        {"From32", [](const TRowKernels& k, Rows& r, int w) { k.From32(r.bytes.data(), r.dst.data(), w); }},
        {"FromIndexes", [](const TRowKernels& k, Rows& r,
                           int w) { k.FromIndexes(r.bytes.data(), r.dst.data(), w, r.palette.data()); }},
        {"CopyExceptKey",
         [](const TRowKernels& k, Rows& r, int w) { k.CopyExceptKey(r.pixels.data(), r.dst.data(), w, Rows::kKey); }},
        {"CopyExceptKeyRuns",
         [](const TRowKernels& k, Rows& r, int w) { k.CopyExceptKey(r.runs.data(), r.dst.data(), w, Rows::kKey); }},
    };
    for (const auto& [name, kernel] : kernels)
        for (const int width : {64, 256, 4000})
            benchmark::RegisterBenchmark(("PixelRows/" + std::string(name) + "/" + std::to_string(width)).c_str(),
                                         KernelsInTurn, kernel, width)
                ->Unit(benchmark::kMicrosecond)
                ->Iterations(200);  // alike in every repetition, see RegisterFrameBenchmarks
}
