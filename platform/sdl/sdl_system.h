// The system interface on SDL2 for the real program.
#pragma once

#include <memory>

#include "toolkit/forms/system.h"

// Opens the display; throws toolkit::Exception when there is none to open.
std::unique_ptr<toolkit::TSystem> CreateSdlSystem();
