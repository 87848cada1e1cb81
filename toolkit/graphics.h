// Canvases and bitmaps: filling, opaque and transparent drawing, all clipped to the target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/bmp.h"
#include "toolkit/system.h"
#include "toolkit/types.h"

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
    void Draw(int x, int y, const TBitmap& bitmap);
    // The area being repainted during a paint event; otherwise the whole canvas.
    virtual TRect ClipRect() = 0;

protected:
    virtual TPixels Target() = 0;
    // Told of every area drawn, so a window canvas knows what to put on screen.
    virtual void Changed(const TRect&) {}
};

class TBitmap {
public:
    TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return image_.Width; }
    int Height() const { return image_.Height; }
    bool Empty() const { return image_.Width == 0 || image_.Height == 0; }
    // Gives the bitmap a new size; every pixel becomes white.
    void SetSize(int width, int height);
    // Replaces size and pixels with those of a BMP file. Throws Exception:
    // "Cannot open file NAME" when the file cannot be opened or read, else as DecodeBmp.
    void LoadFromFile(const std::string& fileName);

    // Drawn leaving out TransparentColor: its bottom-left pixel's colour, white for a
    // picture of one bit per pixel.
    bool Transparent = false;
    TColor TransparentColor() const;

    TCanvas& Canvas() { return canvas_; }
    const std::uint32_t* Scanline(int y) const { return image_.Pixels.data() + std::size_t(y) * image_.Width; }
    std::uint32_t* Scanline(int y) { return image_.Pixels.data() + std::size_t(y) * image_.Width; }
    TPixels Pixels();

private:
    class BitmapCanvas : public TCanvas {
    public:
        explicit BitmapCanvas(TBitmap& owner) : owner_(owner) {}
        TRect ClipRect() override;

    protected:
        TPixels Target() override { return owner_.Pixels(); }

    private:
        TBitmap& owner_;
    };

    TImage image_;
    TImage spare_;  // decoding target, swapped in when a load succeeds
    std::vector<std::uint8_t> fileBytes_;  // read buffer, kept between loads so reloading allocates nothing
    BitmapCanvas canvas_;
};
