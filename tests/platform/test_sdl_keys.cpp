// The SDL backend's key translation: keypad keys by NumLock, and the keys the game reads.
#include <gtest/gtest.h>

#include "platform/sdl/sdl_keys.h"

namespace {

// With NumLock on, keypad digit n gives 0x60 + n, so keypad 8 gives 0x68; without it the key gives
// its navigation code. Shift or Caps Lock alone must not switch to digits, and NumLock must leave
// the separate arrow keys alone. Keypad plus and the unknown key have no code here and give 0.
TEST(SdlKeys, KeypadNumbersAreArrowsWithoutNumLockAndDigitsWithIt) {
    const struct {
        SDL_Keycode key;
        Uint16 mod;
        Word code;
    } cases[] = {
        {SDLK_KP_4, KMOD_NONE, VK_LEFT},
        {SDLK_KP_8, KMOD_NONE, VK_UP},
        {SDLK_KP_6, KMOD_NONE, VK_RIGHT},
        {SDLK_KP_2, KMOD_NONE, VK_DOWN},
        {SDLK_KP_6, KMOD_SHIFT, VK_RIGHT},
        {SDLK_KP_4, KMOD_CAPS, VK_LEFT},
        {SDLK_KP_4, KMOD_NUM, 0x64},
        {SDLK_KP_8, KMOD_NUM, 0x68},
        {SDLK_KP_6, KMOD_NUM, 0x66},
        {SDLK_KP_2, KMOD_NUM | KMOD_SHIFT, 0x62},
        {SDLK_KP_5, KMOD_NONE, 12},
        {SDLK_KP_7, KMOD_NONE, 36},
        {SDLK_KP_0, KMOD_NUM, 0x60},
        {SDLK_KP_PERIOD, KMOD_NONE, 46},
        {SDLK_LEFT, KMOD_NUM, VK_LEFT},
        {SDLK_DOWN, KMOD_NONE, VK_DOWN},
        {SDLK_KP_ENTER, KMOD_NONE, VK_RETURN},
        {SDLK_4, KMOD_NONE, '4'},
        {SDLK_a, KMOD_NONE, 'A'},
        {SDLK_F4, KMOD_ALT, VK_F4},
        {SDLK_KP_PLUS, KMOD_NONE, 0},
        {SDLK_UNKNOWN, KMOD_NONE, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(sdl::VirtualKey(c.key, c.mod), c.code) << "key " << c.key << " mod " << c.mod;
}

TEST(SdlKeys, ModifiersBecomeTheShiftState) {
    EXPECT_EQ(sdl::ShiftState(KMOD_NONE), 0);
    // NumLock adds no bit of its own, so leaving it on cannot look like a held modifier.
    EXPECT_EQ(sdl::ShiftState(KMOD_LSHIFT | KMOD_NUM), ssShift);
    EXPECT_EQ(sdl::ShiftState(KMOD_RALT | KMOD_LCTRL), ssAlt | ssCtrl);
}

}  // namespace
