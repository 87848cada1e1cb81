// The tile pass against what it cannot go below (reading its files) and against a plain SDL
// program doing the same pass.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench.h"
#include "main/main.h"
#include "support.h"

namespace {

// The main window on the scripted system, its world loaded from the current directory.
struct HeadlessGame {
    TestSystem system;
    TApplication app{system, "Quarnby"};

    HeadlessGame() {
        // The client area the program's window has on an X server without a window manager.
        // At the buffer's own width, 640, every row copied into it would lie 16 bytes past a
        // multiple of 4 KiB from its source row, which stalls copies on some processors
        // (4K aliasing) and would time that instead of the frame.
        system.clientSize = {648, 507};
        app.CreateForm(Form1);
    }

    // False, after marking the run as failed, when loading or a frame showed a message.
    bool Good(benchmark::State& state) {
        if (!system.boxes.empty()) state.SkipWithError(("message: " + system.boxes[0].text).c_str());
        else if (app.Terminated()) state.SkipWithError("the program ended");
        return system.boxes.empty() && !app.Terminated();
    }
};

void DrawMap(benchmark::State& state) {
    HeadlessGame game;
    if (!game.Good(state)) return;
    for (auto _ : state) Form1->DrawMap(0, 0);
    game.Good(state);
    state.SetItemsProcessed(state.iterations() * kMapSize * kMapSize);
}

// Tile pass, knight and the buffer into the (in-memory) client area; nothing is presented.
void DXTimerTick(benchmark::State& state) {
    HeadlessGame game;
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

// What a straightforward SDL program would do: load each picture as a surface, blit it
// bottom-aligned into the 640 x 480 target, free it.
bool SdlPass(const std::vector<std::string>& files, SDL_Surface* target, benchmark::State& state) {
    int index = 0;
    for (const std::string& file : files) {
        SDL_Surface* tile = SDL_LoadBMP(file.c_str());
        if (!tile) {
            state.SkipWithError((file + ": " + SDL_GetError()).c_str());
            return false;
        }
        const int a = index % kMapSize, b = index / kMapSize;
        SDL_Rect at{kTileSize * a, kTileSize * b + kTileSize - tile->h, tile->w, tile->h};
        SDL_BlitSurface(tile, nullptr, target, &at);
        SDL_FreeSurface(tile);
        ++index;
    }
    benchmark::ClobberMemory();
    return true;
}

void SdlLoadBlitPass(benchmark::State& state, const std::vector<std::string>& files) {
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, SDL_PIXELFORMAT_RGB888);
    if (!target) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    for (auto _ : state)
        if (!SdlPass(files, target, state)) break;
    SDL_FreeSurface(target);
    state.SetItemsProcessed(state.iterations() * std::int64_t(files.size()));
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The floor and the tile pass in turn, timed a moment apart in each iteration, so that a
// machine that is busier at one time than at another weighs on both alike. Counter: the
// median over the iterations of DrawMap's time over the floor's.
void DrawMapBesideFloor(benchmark::State& state, const std::vector<std::string>& files) {
    HeadlessGame game;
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

void RegisterFrameBenchmarks(const std::vector<std::string>& pictures) {
    // Fixed iteration counts (a few tenths of a second each) keep the repetitions alike,
    // which their statistics need when they run interleaved.
    benchmark::RegisterBenchmark(kDrawMapName, DrawMap)->Unit(benchmark::kMicrosecond)->Iterations(300);
    benchmark::RegisterBenchmark("DXTimerTimer", DXTimerTick)->Unit(benchmark::kMicrosecond)->Iterations(200);
    benchmark::RegisterBenchmark(kFloorName, ReadFilesFloor, pictures)->Unit(benchmark::kMicrosecond)->Iterations(400);
    benchmark::RegisterBenchmark(kSdlName, SdlLoadBlitPass, pictures)->Unit(benchmark::kMicrosecond)->Iterations(60);
    benchmark::RegisterBenchmark(kBesideName, DrawMapBesideFloor, pictures)->Unit(benchmark::kMicrosecond)->Iterations(200);
}
