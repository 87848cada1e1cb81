// The benchmarks of the frame loop, registered by main once the sample world is found.
#pragma once

#include <string>
#include <vector>

// The tile pass (DrawMap) and a whole frame on the headless main window; the floor of
// reading the same files; a plain SDL pass over them; the floor and the pass timed in turn. `pictures`: the files one pass at
// scroll (0, 0) reads, in drawing order.
void RegisterFrameBenchmarks(const std::vector<std::string>& pictures);
// The BMP reader on bytes in memory, once for each picture form the sample world holds.
void RegisterBmpBenchmarks();
// The buffer into a real window; skipped when there is no display.
void RegisterPresentBenchmark();

// The names under which the three passes compared at the end are registered.
inline constexpr const char* kDrawMapName = "DrawMap";
inline constexpr const char* kFloorName = "ReadFilesFloor";
inline constexpr const char* kSdlName = "SdlLoadBlitPass";
// The floor and DrawMap timed in turn within each iteration; its counter is the median of
// DrawMap's time over the floor's.
inline constexpr const char* kBesideName = "DrawMapBesideFloor";
inline constexpr const char* kBesideCounter = "DrawMap/floor";
