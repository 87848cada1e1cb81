// The benchmarks that need SDL, beside the tile pass and its floor: a plain SDL pass over the
// same pictures and the present step into a real window.
#include "bench.h"

int main(int argc, char** argv) {
    return RunBenchmarks(argc, argv, [](const std::vector<std::string>& pictures) {
        RegisterTilePassBenchmarks(pictures);
        RegisterSdlPassBenchmark(pictures);
        RegisterPresentBenchmark();
    });
}
