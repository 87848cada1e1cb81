// Canvases and bitmaps: filling, opaque and transparent drawing, all clipped to the target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/bmp.h"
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
    const std::uint32_t* Scanline(int y) const {
        DecodePending();
        return image_.Pixels.data() + std::size_t(y) * image_.Width;
    }
    std::uint32_t* Scanline(int y) {
        DecodePending();
        return image_.Pixels.data() + std::size_t(y) * image_.Width;
    }
    TPixels Pixels();

private:
    friend class TCanvas;

    class BitmapCanvas : public TCanvas {
    public:
        explicit BitmapCanvas(TBitmap& owner) : owner_(owner) {}
        TRect ClipRect() override;

    protected:
        TPixels Target() override { return owner_.Pixels(); }

    private:
        TBitmap& owner_;
    };

    // A loaded picture's pixels are decoded when first looked at, so that one drawn wholly
    // off its target is never decoded; every check of the file is made by LoadFromFile.
    void DecodePending() const {
        if (pending_) DecodeNow();
    }
    void DecodeNow() const;
    // Drawing opaque: a picture not yet decoded is decoded straight into the target's part
    // dst, the bitmap placed at (x, y). False when it was decoded already, or cannot be so.
    bool DecodeInto(const TPixels& target, const TRect& dst, int x, int y) const;

    // Mutable: decoding pending pixels changes nothing that can be seen.
    mutable toolkit::TImage image_;
    mutable bool pending_ = false;  // image_ is sized, its pixels still in fileBytes_
    std::vector<std::uint8_t> fileBytes_;  // the file of image_
    std::size_t fileLength_ = 0;
    toolkit::TBmpReader reader_;  // what it read of that file
    // The next file is read and checked beside the current one, so that a failure leaves
    // the current picture as it was; swapping keeps every buffer, so that reloading
    // allocates nothing once they are large enough.
    toolkit::TImage spare_;
    std::vector<std::uint8_t> spareBytes_;
    toolkit::TBmpReader spareReader_;
    BitmapCanvas canvas_;
};
