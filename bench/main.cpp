// Runs every benchmark on the sample world, then prints how the tile pass compares with the
// floor of reading its files and with a plain SDL pass.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench.h"
#include "main/main.h"
#include "support.h"

namespace {

// Per-iteration real times in seconds, by benchmark: the repetitions, or their median when
// only aggregates are reported.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only for a terminal.
    RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration) times_[name].push_back(seconds);
            else if (run.aggregate_name == "median") medians_[name] = seconds;
        }
    }

    void PrintRatios() {
        const double drawMap = Median(kDrawMapName), floor = Median(kFloorName), sdl = Median(kSdlName);
        std::printf("\nmedian real time per pass of 121 cells: %s %.1f us, %s %.1f us, %s %.1f us\n",
                    kDrawMapName, drawMap * 1e6, kFloorName, floor * 1e6, kSdlName, sdl * 1e6);
        if (drawMap > 0 && floor > 0) std::printf("DrawMap / floor: %.2f (target <= 1.5)\n", drawMap / floor);
        if (drawMap > 0 && sdl > 0) std::printf("DrawMap / SDL:   %.2f (target <= 0.5)\n", drawMap / sdl);
    }

private:
    double Median(const std::string& name) {
        if (const auto m = medians_.find(name); m != medians_.end()) return m->second;
        std::vector<double>& t = times_[name];
        if (t.empty()) return 0;
        std::sort(t.begin(), t.end());
        const std::size_t n = t.size();
        return n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
    }

    std::map<std::string, std::vector<double>> times_;
    std::map<std::string, double> medians_;
};

// The picture files of the cells one pass at scroll (0, 0) draws, row by row from the top,
// each row from the left; loaded by the game itself, so they are the names the pass uses.
std::vector<std::string> PassPictures() {
    TestSystem system;
    TApplication app(system, "Quarnby");
    app.CreateForm(Form1);
    std::vector<std::string> names;
    for (int row = 0; row < kMapSize; ++row)
        for (int column = 0; column < kMapSize; ++column)
            names.push_back("graphic/" + Form1->Map[column][row].Pictures[0]);
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The game reads its world from the current directory.
    if (::chdir(QUARNBY_WORLD_DIR) != 0 || ::access("World.map", R_OK) != 0) {
        std::fprintf(stderr, "no sample world in %s\n", QUARNBY_WORLD_DIR);
        return 1;
    }
    RegisterFrameBenchmarks(PassPictures());
    RegisterBmpBenchmarks();
    RegisterPresentBenchmark();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
