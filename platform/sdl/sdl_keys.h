// The SDL backend's key translation: SDL key codes and modifiers to the toolkit's codes.
#pragma once

#include <SDL_keycode.h>

#include "toolkit/pictures/types.h"

namespace sdl {

// SdlSystem's key events: the virtual-key code of a key, 0 for keys without one. The keypad's
// number keys are the cursor keys (4, 6, 8, 2: the arrows) while NumLock is off, and digits
// (VK_NUMPAD0 to 9) while it is on.
Word VirtualKey(SDL_Keycode key, Uint16 mod);
// SdlSystem's key events: the modifiers held.
TShiftState ShiftState(Uint16 mod);

}  // namespace sdl
