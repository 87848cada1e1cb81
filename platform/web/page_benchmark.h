// The page's benchmark mode: the frame tick timed back to back, the figures given to the page.
#pragma once

#include "platform/web/web_system.h"

// How long the page asks each measurement to run, in milliseconds; 0 when it asks for none.
double PageBenchmarkMilliseconds();

// The frame tick (tile pass, knight, buffer to the canvas) back to back without waiting for
// the display, then the tile pass alone, on the sample world, each for about milliseconds;
// the figures go to the page. programFile names the application, as for a game.
void RunPageBenchmark(WebSystem& system, const char* programFile, double milliseconds);
