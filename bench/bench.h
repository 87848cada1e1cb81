// The benchmarks of the frame loop and what runs them. Two programs register them: quarnby_bench
// the ones that need no window, quarnby_bench_sdl the plain SDL pass and the present step
// beside the tile pass and its floor, so that their comparison comes from one run.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

// The tile pass (DrawMap) on the headless main window, and the floor of reading the same
// files. `pictures`: the files one pass at scroll (0, 0) reads, in drawing order.
void RegisterTilePassBenchmarks(const std::vector<std::string>& pictures);
// A whole frame on the headless main window, and the floor and the tile pass timed in turn.
void RegisterFrameBenchmarks(const std::vector<std::string>& pictures);
// The batched tile pass against the synchronous one and the floor, on the sample world and
// on worlds of 64, 128 and 256-pixel pictures, 121 files each, made below generatedWorlds.
void RegisterBatchBenchmarks(const std::string& generatedWorlds);
// The picture store against the floor and against copying what it draws, on the sample
// world and on worlds of 64, 256 and 1024-pixel pictures; and on a world whose every file
// changes before every pass, against the batch that reads every file. After
// RegisterBatchBenchmarks, whose worlds it uses.
void RegisterStoreBenchmarks(const std::string& generatedWorlds);
// The BMP reader on bytes in memory, once for each picture form the sample world holds.
void RegisterBmpBenchmarks();
// The row kernels of every instruction set the processor has, side by side.
void RegisterPixelRowBenchmarks();
// A plain SDL program's pass over the same pictures.
void RegisterSdlPassBenchmark(const std::vector<std::string>& pictures);
// The buffer into a real window; skipped when there is no display.
void RegisterPresentBenchmark();

// Waits until every file's times lie two seconds in the past, so that the picture store, which
// reads a file in every pass while its times are that close to its read, can hold them.
void WaitUntilSettled(const std::vector<std::string>& files);
// Runs pass back to back, untimed, for 60 ms: longer than the picture store's round of 48 ms
// in which it reads every file again, a few in each pass. After it, what fell due while other
// passes ran has been read, and each pass reads what fell due since the one before, as when
// the game draws frames back to back: the store's steady state.
void SteadyPasses(const std::function<void()>& pass);

// The median of values, 0 for none: the figure a noisy shared machine leaves least changed.
inline double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs the benchmarks that `registerBenchmarks` registers on the sample world, its current
// directory, then prints how the tile pass compares with the passes run beside it. For main.
int RunBenchmarks(int argc, char** argv,
                  const std::function<void(const std::vector<std::string>& pictures)>& registerBenchmarks);

// The names under which the three passes compared at the end are registered.
inline constexpr const char* kDrawMapName = "DrawMap";
inline constexpr const char* kFloorName = "ReadFilesFloor";
inline constexpr const char* kSdlName = "SdlLoadBlitPass";
// The floor and DrawMap timed in turn within each iteration; its counter is the median of
// DrawMap's time over the floor's.
inline constexpr const char* kBesideName = "DrawMapBesideFloor";
inline constexpr const char* kBesideCounter = "DrawMap/floor";
// The batched pass, the synchronous one and the floor timed in turn, per world.
inline constexpr const char* kInTurnName = "PassesInTurn/";
inline constexpr const char* kColdName = "ColdPass/";
inline constexpr const char* kStoreName = "StorePasses/";
inline constexpr const char* kChangingName = "EveryFileChanges/";
