// Moving the knight with the arrow keys and scrolling the view to keep it clear of the edges.
#include "main/main.h"

namespace {
constexpr int kStep = 10;  // pixels per key press
// Tested before the step, so the knight may pass it by up to 9 pixels: from the start (288, 208)
// it ranges over -2 to 578. That is the game's rule; it is not an off-by-one.
constexpr int kKnightLimit = 576;
constexpr int kMargin = 128;  // the view scrolls when the knight comes this near an edge
constexpr int kLastScroll = kMapSize - 1;
}  // namespace

void TForm1::FormKeyDown(TObject* /*Sender*/, Word& Key, TShiftState /*Shift*/) {
    if (Key == VK_UP) {
        if (KnightY > 0) KnightY -= kStep;
        ScrollToKnight();
    }
    if (Key == VK_DOWN) {
        if (KnightY < kKnightLimit) KnightY += kStep;
        ScrollToKnight();
    }
    if (Key == VK_LEFT) {
        if (KnightX > 0) KnightX -= kStep;
        ScrollToKnight();
    }
    if (Key == VK_RIGHT) {
        if (KnightX < kKnightLimit) KnightX += kStep;
        ScrollToKnight();
    }
}

void TForm1::ScrollToKnight() {
    if (KnightX - kTileSize * ScrollX < kMargin && ScrollX > 0) --ScrollX;
    if (ClientWidth() - kMargin < KnightX - kTileSize * ScrollX && ScrollX < kLastScroll) ++ScrollX;
    if (KnightY - kTileSize * ScrollY < kMargin && ScrollY > 0) --ScrollY;
    if (ClientHeight() - kMargin < KnightY - kTileSize * ScrollY && ScrollY < kLastScroll) ++ScrollY;
}
