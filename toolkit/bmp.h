// The BMP reader: decodes a file's bytes into 32-bit 0x00RRGGBB pixels, rows top-down.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct TImage {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels;  // Width * Height, top row first
    bool Monochrome = false;            // one bit per pixel: its transparent colour is white
};

// Decodes a whole BMP file into image, reusing image's storage. An empty span gives an
// empty 0 x 0 image. Throws Exception: "Stream read error" when the bytes end inside the
// headers, the colour table or the bit masks; "Bitmap image is not valid" for anything
// else it cannot decode. Pixels the file ends before are black.
void DecodeBmp(std::span<const std::uint8_t> bytes, TImage& image);

// Sides and pixel counts above these are refused before anything is allocated.
constexpr int kMaxBmpSide = 16384;
constexpr std::int64_t kMaxBmpPixels = std::int64_t{64} * 1024 * 1024;
