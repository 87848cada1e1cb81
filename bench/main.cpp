// The benchmarks that need no window: the core and the game on the scripted system.
#include "bench.h"

int main(int argc, char** argv) {
    return RunBenchmarks(argc, argv, [](const std::vector<std::string>& pictures) {
        RegisterTilePassBenchmarks(pictures);
        RegisterFrameBenchmarks(pictures);
        RegisterBmpBenchmarks();
        RegisterPixelRowBenchmarks();
        RegisterBatchBenchmarks(QUARNBY_BENCH_WORLDS_DIR);
        RegisterStoreBenchmarks(QUARNBY_BENCH_WORLDS_DIR);
    });
}
