// Canvases and bitmaps: filling, opaque and transparent drawing, all clipped to the target.
//
// Takes:   BMP files by the game's names (through toolkit/files), or sizes for solid pictures.
// Gives:   TBitmap with the platform's LoadFromFile, Width, Height and Transparent, and TCanvas
//          drawing one picture onto another, 32-bit 0x00RRGGBB pixels throughout.
// Holds:   each bitmap's picture as one value (bmp.h): none, decoded pixels, or an error.
// Reads:   a picture's file once per LoadFromFile; the picture batch (picture_batch.h) draws
//          many at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/files/read_buffer.h"
#include "toolkit/pictures/bmp.h"
#include "toolkit/pictures/types.h"

class TBitmap;

struct TBrush {
    TColor Color = clWhite;
};

// Something to draw on: a bitmap's pixels or a window's client area.
class TCanvas {
public:
    virtual ~TCanvas() = default;

    TBrush Brush;

    // Fills r, cut to the canvas, with the brush colour.
    void FillRect(const TRect& r);
    // Draws bitmap at its own size with its top-left corner at (x, y): opaque, or leaving out
    // its transparent colour when bitmap.Transparent is set. An empty bitmap draws nothing.
    // Not const: a loaded picture not yet decoded is decoded by drawing it (see TBitmap).
    void Draw(int x, int y, TBitmap& bitmap);
    // As Draw, but only the bitmap's pixels that fall inside area.
    void Draw(int x, int y, TBitmap& bitmap, const TRect& area);
    // The area being repainted during a paint event; otherwise the whole canvas.
    virtual TRect ClipRect() = 0;

protected:
    virtual toolkit::TPixels Target() = 0;
    // Told of every area drawn, so a window canvas knows what to put on screen.
    virtual void Changed(const TRect&) {}

private:
    void DrawOn(const toolkit::TPixels& target, int x, int y, TBitmap& bitmap, const TRect& area);
};

// A picture with a canvas. A picture loaded from a file keeps the file's bytes, checked, and
// is decoded when its pixels are first looked at (Scanline, Pixels, TransparentColor, or
// drawing it transparently); drawn opaque before that, it is decoded straight into the target,
// and only the part that lands there. So a picture drawn wholly off its target is never
// decoded, and every failure shows in LoadFromFile. Since that changes the bitmap, looking at
// its pixels is not const.
class TBitmap {
public:
    TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return picture_.Image().Width; }
    int Height() const { return picture_.Image().Height; }
    bool Empty() const { return Width() == 0 || Height() == 0; }
    // Gives the bitmap a new size; every pixel becomes white. When memory runs out the bitmap
    // keeps the picture it had.
    void SetSize(int width, int height);
    // Replaces size and pixels with those of a BMP file. Throws Exception:
    // "Cannot open file NAME" when the file cannot be opened or read, else as DecodeBmp. On a
    // failure the bitmap keeps the picture it had.
    void LoadFromFile(const std::string& fileName);
    // Drawn leaving out TransparentColor: its bottom-left pixel's colour, white for a
    // picture of one bit per pixel.
    bool Transparent = false;
    TColor TransparentColor();

    TCanvas& Canvas() { return canvas_; }
    std::uint32_t* Scanline(int y) { return Pixels().Data + std::size_t(y) * std::size_t(Width()); }
    toolkit::TPixels Pixels();

private:
    friend class TCanvas;

    class BitmapCanvas : public TCanvas {
    public:
        explicit BitmapCanvas(TBitmap& owner) : owner_(owner) {}
        TRect ClipRect() override;

    protected:
        toolkit::TPixels Target() override { return owner_.Pixels(); }

    private:
        TBitmap& owner_;
    };

    toolkit::TBmpPicture picture_;
    // The next file is read and checked here, beside the current picture, and the two are
    // swapped when it is good: a failure leaves the current picture as it was, and swapping
    // keeps every buffer, so that reloading allocates nothing once they are large enough.
    toolkit::TBmpPicture next_;
    BitmapCanvas canvas_;
};
