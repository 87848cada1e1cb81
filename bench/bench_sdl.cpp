// A plain SDL program's pass over the tile pass's pictures, to compare the tile pass with.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "bench.h"
#include "main/main.h"

namespace {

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

}  // namespace

void RegisterSdlPassBenchmark(const std::vector<std::string>& pictures) {
    benchmark::RegisterBenchmark(kSdlName, SdlLoadBlitPass, pictures)->Unit(benchmark::kMicrosecond)->Iterations(60);
}
