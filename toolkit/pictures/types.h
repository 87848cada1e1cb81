// Plain value types shared by the toolkit and the game: rectangles, colours, key codes.
//
// Global: what the game's unit uses by the platform's names (TForm, TBitmap, TRect, TColor, Word...); else toolkit::.
// Members: as the platform spells them where they stand for its own (Left, cx, Caption, a picture's Width and
// Pixels, so TPixels and TImage too); the toolkit's own records camelCase.
#pragma once

#include <algorithm>
#include <cstdint>

// A 16-bit virtual-key code.
using Word = std::uint16_t;

// Colours are 0x00RRGGBB, the same layout as the pixels of bitmaps and of the window.
using TColor = std::uint32_t;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBlack = 0x000000;
// The window colour: a light neutral grey, as button faces usually are.
constexpr TColor clBtnFace = 0xF0F0F0;

// Modifier keys held during a key event.
using TShiftState = std::uint8_t;
constexpr TShiftState ssShift = 1;
constexpr TShiftState ssAlt = 2;
constexpr TShiftState ssCtrl = 4;

// Virtual-key codes the toolkit hands to OnKeyDown.
constexpr Word VK_BACK = 8, VK_TAB = 9, VK_RETURN = 13, VK_ESCAPE = 27, VK_SPACE = 32;
constexpr Word VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40;
constexpr Word VK_F1 = 112, VK_F4 = 115;

namespace toolkit {

// A view of 32-bit 0x00RRGGBB pixels; Pitch counts pixels, not bytes.
struct TPixels {
    std::uint32_t* Data = nullptr;
    int Width = 0;
    int Height = 0;
    int Pitch = 0;
};

}  // namespace toolkit

struct TSize {
    int cx = 0;
    int cy = 0;
    bool operator==(const TSize&) const = default;
};

// A rectangle from (Left, Top) up to, not including, (Right, Bottom).
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool operator==(const TRect&) const = default;
};

namespace toolkit {

// The part that a and b share; empty when they share none.
inline TRect Intersect(const TRect& a, const TRect& b) {
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
    return r.IsEmpty() ? TRect{} : r;
}

// The smallest rectangle holding both; an empty rectangle adds nothing.
inline TRect Union(const TRect& a, const TRect& b) {
    if (a.IsEmpty()) return b;
    if (b.IsEmpty()) return a;
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

}  // namespace toolkit
