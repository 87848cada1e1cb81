/*
 * Turns SDL key codes and modifier bits into the toolkit's key codes and shift flags. VirtualKey
 * tries the fixed keys first, then the keypad table, then the runs of letters, digits and function
 * keys, and gives 0 when none matches. No state is kept, so a result depends on the arguments
 * alone.
 */
#include "platform/sdl/sdl_keys.h"

namespace sdl {

namespace {

constexpr Word kClear = 12, kPageUp = 33, kPageDown = 34, kEnd = 35, kHome = 36, kInsert = 45, kDelete = 46,
               kNumpad0 = 0x60, kDecimal = 0x6E;

// A keypad key as NumLock makes it: a digit (or the decimal point) when on, else the cursor
// key printed under it. 0 for keys that are not on the keypad's number block.
Word KeypadKey(SDL_Keycode key, bool numLock) {
    struct Keypad {
        SDL_Keycode key;
        Word digit, cursor;
    };
    static constexpr Keypad kKeypad[] = {
        {SDLK_KP_0, kNumpad0 + 0, kInsert},   {SDLK_KP_1, kNumpad0 + 1, kEnd},     {SDLK_KP_2, kNumpad0 + 2, VK_DOWN},
        {SDLK_KP_3, kNumpad0 + 3, kPageDown}, {SDLK_KP_4, kNumpad0 + 4, VK_LEFT},  {SDLK_KP_5, kNumpad0 + 5, kClear},
        {SDLK_KP_6, kNumpad0 + 6, VK_RIGHT},  {SDLK_KP_7, kNumpad0 + 7, kHome},    {SDLK_KP_8, kNumpad0 + 8, VK_UP},
        {SDLK_KP_9, kNumpad0 + 9, kPageUp},   {SDLK_KP_PERIOD, kDecimal, kDelete},
    };
    for (const Keypad& k : kKeypad)
        if (k.key == key) return numLock ? k.digit : k.cursor;
    return 0;
}

}  // namespace

Word VirtualKey(SDL_Keycode key, Uint16 mod) {
    switch (key) {
        case SDLK_LEFT: return VK_LEFT;
        case SDLK_UP: return VK_UP;
        case SDLK_RIGHT: return VK_RIGHT;
        case SDLK_DOWN: return VK_DOWN;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return VK_RETURN;
        case SDLK_ESCAPE: return VK_ESCAPE;
        case SDLK_SPACE: return VK_SPACE;
        case SDLK_TAB: return VK_TAB;
        case SDLK_BACKSPACE: return VK_BACK;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return 16;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return 17;
        case SDLK_LALT:
        case SDLK_RALT: return 18;
        default: break;
    }
    // Falling through on 0 works because no table entry holds 0. SDLK_KP_7 gives 0x67 with NumLock
    // on and kHome, 36, with it off.
    if (const Word keypad = KeypadKey(key, (mod & KMOD_NUM) != 0)) return keypad;
    // SDL's letter codes are the lowercase ones even with Shift held, so SDLK_c gives 'A' + 2,
    // which is 'C'.
    if (key >= SDLK_a && key <= SDLK_z) return Word('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return Word('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12) return Word(VK_F1 + (key - SDLK_F1));
    return 0;
}

TShiftState ShiftState(Uint16 mod) {
    TShiftState shift = 0;
    // Each KMOD mask covers the left and the right key, so either or both set one flag; NumLock
    // and CapsLock set none.
    if (mod & KMOD_SHIFT) shift |= ssShift;
    if (mod & KMOD_ALT) shift |= ssAlt;
    if (mod & KMOD_CTRL) shift |= ssCtrl;
    return shift;
}

}  // namespace sdl
