// The tile pass and a whole frame against what they cannot go below: reading their files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "bench.h"
#include "testing/headless_game.h"
#include "toolkit/files/file_watch.h"

void WaitUntilSettled(const std::vector<std::string>& files) {
    std::int64_t newest = 0;
    for (const std::string& file : files) {
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0)
            newest = std::max({newest, std::int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec,
                               std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec});
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t wait =
        newest + toolkit::TFileWatch::kFreshNs + 100'000'000 - (std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec);
    if (wait > 0) ::usleep(useconds_t(wait / 1000));
}

void SteadyPasses(const std::function<void()>& pass) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(60);
    while (std::chrono::steady_clock::now() < until) pass();
}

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

    // The copied world's files settled, so that the picture store can hold them, and the
    // store in its steady state (SteadyPasses).
    void Settle(const std::vector<std::string>& files) {
        WaitUntilSettled(files);
        SteadyPasses([] { Form1->DrawMap(0, 0); });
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

void DrawMap(benchmark::State& state, const std::vector<std::string>& files) {
    SampleGame game;
    game.Settle(files);
    if (!game.Good(state)) return;
    for (auto _ : state) Form1->DrawMap(0, 0);
    game.Good(state);
    state.SetItemsProcessed(state.iterations() * kMapSize * kMapSize);
}

// Tile pass, knight and the buffer into the (in-memory) client area; nothing is presented.
void DXTimerTick(benchmark::State& state, const std::vector<std::string>& files) {
    SampleGame game;
    game.Settle(files);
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
// machine that is busier at one time than at another weighs on both alike; DrawMap after
// SteadyPasses, as the game draws it frame after frame. Counter: the median over the
// iterations of DrawMap's time over the floor's.
void DrawMapBesideFloor(benchmark::State& state, const std::vector<std::string>& files) {
    SampleGame game;
    game.Settle(files);
    if (!game.Good(state)) return;
    std::vector<char> buffer(std::size_t{1} << 16);
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!ReadAll(files, buffer, state)) break;
        const auto floorEnd = Clock::now();
        SteadyPasses([] { Form1->DrawMap(0, 0); });
        const auto middle = Clock::now();
        Form1->DrawMap(0, 0);
        const auto end = Clock::now();
        ratios.push_back(std::chrono::duration<double>(end - middle) / std::chrono::duration<double>(floorEnd - start));
    }
    if (!game.Good(state)) return;
    state.counters[kBesideCounter] = Median(ratios);
}

}  // namespace

// Fixed iteration counts (a few tenths of a second each) keep the repetitions alike, which
// their statistics need when they run interleaved.
void RegisterTilePassBenchmarks(const std::vector<std::string>& pictures) {
    benchmark::RegisterBenchmark(kDrawMapName, DrawMap, pictures)->Unit(benchmark::kMicrosecond)->Iterations(300);
    benchmark::RegisterBenchmark(kFloorName, ReadFilesFloor, pictures)->Unit(benchmark::kMicrosecond)->Iterations(400);
}

void RegisterFrameBenchmarks(const std::vector<std::string>& pictures) {
    benchmark::RegisterBenchmark("DXTimerTimer", DXTimerTick, pictures)->Unit(benchmark::kMicrosecond)->Iterations(200);
    // Each iteration waits 60 ms for the store's steady state.
    benchmark::RegisterBenchmark(kBesideName, DrawMapBesideFloor, pictures)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(40);
}
