// The tile pass and a whole frame against what they cannot go below: reading their files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench.h"
#include "testing/headless_game.h"

namespace {

// The main window on the scripted system, on a copy of the sample world.
struct SampleGame : test_support::HeadlessGame {
    SampleGame() {
        world.CopyFrom(QUARNBY_WORLD_DIR);
        // The client area the program's window has on an X server without a window manager.
        // At the buffer's own width, 640, every row copied into it would lie 16 bytes past a
        // multiple of 4 KiB from its source row, which stalls copies on some processors
        // (4K aliasing) and would time that instead of the frame.
        system.clientSize = {648, 507};
        Start();
    }

    // False, after marking the run as failed, when loading or a frame showed a message.
    bool Good(benchmark::State& state) {
        if (!system.boxes.empty())
            state.SkipWithError(("message: " + system.boxes[0].text).c_str());
        else if (app->Terminated())
            state.SkipWithError("the program ended");
        return HeadlessGame::Good();
    }
};

void DrawMap(benchmark::State& state) {
    SampleGame game;
    if (!game.Good(state)) return;
    for (auto _ : state) Form1->DrawMap(0, 0);
    game.Good(state);
    state.SetItemsProcessed(state.iterations() * kMapSize * kMapSize);
}

// Tile pass, knight and the buffer into the (in-memory) client area; nothing is presented.
void DXTimerTick(benchmark::State& state) {
    SampleGame game;
    if (!game.Good(state)) return;
    for (auto _ : state) Form1->DXTimerTimer(&Form1->DXTimer, 1);
    game.Good(state);
}

// Opens, reads and closes each file into one buffer: the system calls a pass cannot avoid.
bool ReadAll(const std::vector<std::string>& files, std::vector<char>& buffer, benchmark::State& state) {
    for (const std::string& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            state.SkipWithError(("cannot open " + file).c_str());
            return false;
        }
        while (::read(fd, buffer.data(), buffer.size()) == ssize_t(buffer.size())) {
        }
        ::close(fd);
        benchmark::ClobberMemory();
    }
    return true;
}

void ReadFilesFloor(benchmark::State& state, const std::vector<std::string>& files) {
    std::vector<char> buffer(std::size_t{1} << 16);
    for (auto _ : state)
        if (!ReadAll(files, buffer, state)) break;
    state.SetItemsProcessed(state.iterations() * std::int64_t(files.size()));
}

// The floor and the tile pass in turn, timed a moment apart in each iteration, so that a
// machine that is busier at one time than at another weighs on both alike. Counter: the
// median over the iterations of DrawMap's time over the floor's.
void DrawMapBesideFloor(benchmark::State& state, const std::vector<std::string>& files) {
    SampleGame game;
    if (!game.Good(state)) return;
    std::vector<char> buffer(std::size_t{1} << 16);
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!ReadAll(files, buffer, state)) break;
        const auto middle = Clock::now();
        Form1->DrawMap(0, 0);
        const auto end = Clock::now();
        ratios.push_back(std::chrono::duration<double>(end - middle) / std::chrono::duration<double>(middle - start));
    }
    if (!game.Good(state)) return;
    state.counters[kBesideCounter] = Median(ratios);
}

}  // namespace

// Fixed iteration counts (a few tenths of a second each) keep the repetitions alike, which
// their statistics need when they run interleaved.
void RegisterTilePassBenchmarks(const std::vector<std::string>& pictures) {
    benchmark::RegisterBenchmark(kDrawMapName, DrawMap)->Unit(benchmark::kMicrosecond)->Iterations(300);
    benchmark::RegisterBenchmark(kFloorName, ReadFilesFloor, pictures)->Unit(benchmark::kMicrosecond)->Iterations(400);
}

void RegisterFrameBenchmarks(const std::vector<std::string>& pictures) {
    benchmark::RegisterBenchmark("DXTimerTimer", DXTimerTick)->Unit(benchmark::kMicrosecond)->Iterations(200);
    benchmark::RegisterBenchmark(kBesideName, DrawMapBesideFloor, pictures)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(200);
}
