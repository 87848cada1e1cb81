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
        if (drawMap > 0 && floor > 0) std::printf("DrawMap / floor: %.2f\n", drawMap / floor);
        if (drawMap > 0 && sdl > 0) std::printf("DrawMap / SDL:   %.2f\n", drawMap / sdl);
        if (const double beside = Median(kBesideName, kBesideCounter); beside > 0)
            std::printf("DrawMap / floor, the two timed in turn (%s): %.2f\n", kBesideName, beside);
        PrintBatchTable();
        PrintStoreTable();
    }

    // The picture store per world, timed in turn with the floor and the copy limit.
    void PrintStoreTable() {
        std::printf("\n%-16s %9s %9s %9s %9s %11s %11s %11s %9s %9s %9s\n", "world", "floor us", "store us", "timed us",
                    "copy us", "passes/s", "x floor", "x copy", "reads", "t reads", "first us");
        for (const char* world : {"sample", "64px_121files", "256px_121files", "1024px_121files"}) {
            const std::string name = std::string(kStoreName) + world;
            const double store = Median(name, "store_us");
            if (store <= 0) continue;
            std::printf("%-16s %9.1f %9.1f %9.1f %9.1f %11.0f %11.2f %11.2f %9.3f %9.3f %9.1f\n", world,
                        Median(name, "floor_us"), store, Median(name, "store_timed_us"), Median(name, "copy_us"),
                        Median(name, "store_per_s"), Median(name, "store/floor"), Median(name, "store/copy"),
                        Median(name, "read_per_pass"), Median(name, "timed_read_per_pass"),
                        Median(name, "first_pass_us"));
        }
        std::printf(
            "store: the picture store in its steady state, files to read read by their round's size; "
            "timed: read by the batch's timing of both ways; copy: the owned parts copied from memory; "
            "reads, t reads: files read per pass of each; first: a new store's first pass, which reads "
            "every file\n");
        const std::string changing = std::string(kChangingName) + "64px_changing";
        if (const double store = Median(changing, "store_us"); store > 0)
            std::printf(
                "every file changed before every pass: store %.1f us, timed %.1f us, every file read "
                "without a store %.1f us; store / without: %.2f (90th percentile %.2f)\n",
                store, Median(changing, "store_timed_us"), Median(changing, "every_file_us"),
                Median(changing, "store/every_file"), Median(changing, "p90_store/every_file"));
    }

    // The passes per world, timed in turn with the floor.
    void PrintBatchTable() {
        const double distinctFrame = Median(std::string(kInTurnName) + "64px_121files", "frame_us");
        std::printf("\n%-14s %9s %9s %9s %9s %9s %11s %11s %9s\n", "world", "floor us", "io_uring", "own", "DrawMap",
                    "frame", "floor/frame", "uring/own", "f/64px");
        for (const char* world : {"sample", "64px_121files", "128px_121files", "256px_121files", "4000px_1file"}) {
            const std::string name = std::string(kInTurnName) + world;
            const double frame = Median(name, "frame_us");
            if (frame <= 0) continue;
            std::printf("%-14s %9.1f %9.1f %9.1f %9.1f %9.1f %11.2f %11.2f %9.2f\n", world, Median(name, "floor_us"),
                        Median(name, "batched_us"), Median(name, "plain_us"), Median(name, "drawmap_us"), frame,
                        Median(name, "floor/frame"), Median(name, "batched/plain_fps"),
                        distinctFrame > 0 ? frame / distinctFrame : 0.0);
        }
        std::printf(
            "io_uring: the pass read through io_uring, own: each file read on its own, DrawMap: the "
            "way the game chooses, frame: a whole frame without presenting; floor/frame and "
            "uring/own are frame rates' ratios\n");
        for (const char* world : {"sample", "64px_121files", "128px_121files", "256px_121files", "4000px_1file"})
            if (const double first = Median(std::string(kInTurnName) + world, "first_drawmap_us"); first > 0)
                std::printf("the game's first DrawMap, which reads every file, %s: %.1f us\n", world, first);
        for (const char* world : {"64px_121files", "128px_121files", "256px_121files", "4000px_1file"}) {
            const std::string name = std::string(kColdName) + world;
            if (const double batched = Median(name, "cold_batched_ms"); batched > 0)
                std::printf("cold cache, %s: io_uring %.2f ms, each on its own %.2f ms (%.2f)\n", world, batched,
                            Median(name, "cold_plain_ms"), Median(name, "batched/plain"));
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
