// Runs the benchmarks on the sample world, then prints how the tile pass compares with the
// floor of reading its files and with a plain SDL pass, each that the run holds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench.h"
#include "testing/headless_game.h"

namespace {

// Per benchmark, the repetitions' real times per iteration in seconds and their counters,
// or the medians of both when only aggregates are reported.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only for a terminal.
    RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            auto& values = median ? medians_[run.run_name.function_name] : repetitions_[run.run_name.function_name];
            values["time"].push_back(run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit));
            for (const auto& [name, counter] : run.counters) values[name].push_back(counter.value);
        }
    }

    void PrintRatios() {
        const double drawMap = Median(kDrawMapName, "time"), floor = Median(kFloorName, "time"),
                     sdl = Median(kSdlName, "time");
        std::printf("\nmedian real time per pass of 121 cells:");
        const char* separator = " ";
        const std::pair<const char*, double> passes[] = {{kDrawMapName, drawMap}, {kFloorName, floor}, {kSdlName, sdl}};
        for (const auto& [name, time] : passes)
            if (time > 0) {
                std::printf("%s%s %.1f us", separator, name, time * 1e6);
                separator = ", ";
            }
        std::printf("\n");
        if (drawMap > 0 && floor > 0) std::printf("DrawMap / floor: %.2f (target <= 1.5)\n", drawMap / floor);
        if (drawMap > 0 && sdl > 0) std::printf("DrawMap / SDL:   %.2f (target <= 0.5)\n", drawMap / sdl);
        if (const double beside = Median(kBesideName, kBesideCounter); beside > 0)
            std::printf("DrawMap / floor, the two timed in turn (%s): %.2f\n", kBesideName, beside);
        PrintBatchTable();
    }

    // The batched and synchronous passes per world, timed in turn with the floor.
    void PrintBatchTable() {
        const double sampleBatched = Median(std::string(kInTurnName) + "sample", "batched_us");
        const double distinctBatched = Median(std::string(kInTurnName) + "64px_121files", "batched_us");
        if (sampleBatched <= 0) return;
        std::printf("\n%-14s %9s %9s %9s %9s %8s %8s %8s %8s %9s %9s\n", "world", "floor us", "batched", "sync",
                    "frame", "b/floor", "s/floor", "f/floor", "r/floor", "b/sample", "b/64px");
        for (const char* world : {"sample", "64px_121files", "128px_121files", "256px_121files"}) {
            const std::string name = std::string(kInTurnName) + world;
            const double batched = Median(name, "batched_us");
            if (batched <= 0) continue;
            std::printf("%-14s %9.1f %9.1f %9.1f %9.1f %8.2f %8.2f %8.2f %8.2f %9.2f %9.2f\n", world,
                        Median(name, "floor_us"), batched, Median(name, "sync_us"), Median(name, "frame_us"),
                        Median(name, "batched/floor"), Median(name, "sync/floor"), Median(name, "frame/floor"),
                        Median(name, "read/floor"), batched / sampleBatched,
                        distinctBatched > 0 ? batched / distinctBatched : 0.0);
        }
        std::printf("b: DrawMap batched, s: synchronous, f: a whole batched frame without presenting, "
                    "r: the batched reading alone\n");
        std::printf("targets: batched/floor <= 0.8 and frame/floor <= 0.9 on the sample world; "
                    "128 px <= 1.3 and 256 px <= 2.5 times the sample world's pass\n");
        for (const char* world : {"64px_121files", "128px_121files", "256px_121files"}) {
            const std::string name = std::string(kColdName) + world;
            if (const double batched = Median(name, "cold_batched_ms"); batched > 0)
                std::printf("cold cache, %s: batched %.2f ms, synchronous %.2f ms (%.2f)\n", world, batched,
                            Median(name, "cold_sync_ms"), Median(name, "batched/sync"));
        }
    }

private:
    using Values = std::map<std::string, std::vector<double>>;  // by "time" or counter name

    double Median(const std::string& benchmark, const std::string& value) {
        if (const auto m = medians_.find(benchmark); m != medians_.end() && !m->second[value].empty())
            return m->second[value].front();
        std::vector<double>& v = repetitions_[benchmark][value];
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    std::map<std::string, Values> repetitions_;
    std::map<std::string, Values> medians_;
};

// The picture files of the cells one pass at scroll (0, 0) draws, row by row from the top,
// each row from the left; loaded by the game itself, so they are the names the pass uses.
std::vector<std::string> PassPictures() {
    test_support::HeadlessGame game;
    game.world.CopyFrom(QUARNBY_WORLD_DIR);
    game.Start();
    std::vector<std::string> names;
    for (int row = 0; row < kMapSize; ++row)
        for (int column = 0; column < kMapSize; ++column)
            names.push_back("graphic/" + Form1->Map[column][row].Pictures[0].Str());
    return names;
}

}  // namespace

int RunBenchmarks(int argc, char** argv,
                  const std::function<void(const std::vector<std::string>& pictures)>& registerBenchmarks) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The passes beside the game read the sample world's files by the names the game uses,
    // from the current directory; each game runs on a copy of it.
    if (::chdir(QUARNBY_WORLD_DIR) != 0 || ::access("World.map", R_OK) != 0) {
        std::fprintf(stderr, "no sample world in %s\n", QUARNBY_WORLD_DIR);
        return 1;
    }
    registerBenchmarks(PassPictures());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
