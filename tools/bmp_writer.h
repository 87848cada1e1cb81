// Writes pictures as BMP files (40-byte info header) in the forms the sample world uses.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// A picture of 0x00RRGGBB pixels, top row first.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    RgbImage() = default;
    RgbImage(int w, int h, std::uint32_t fill = 0) : width(w), height(h), pixels(std::size_t(w) * h, fill) {}
    std::uint32_t& at(int x, int y) { return pixels[std::size_t(y) * width + x]; }
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

enum class BmpForm {
    Rgb24,         // 24 bits per pixel, rows bottom-up
    Rgb24TopDown,  // 24 bits per pixel, negative height: rows top-down
    Pal8,          // 8-bit palette indexes, bottom-up
    Pal8TopDown,   // 8-bit palette indexes, top-down
    Pal4,          // 4-bit palette indexes, bottom-up
    Rle8,          // 8-bit palette indexes, run-length compressed
    Rle4,          // 4-bit palette indexes, run-length compressed
};

std::string_view FormName(BmpForm form);

// The whole file. The palette holds exactly the image's colours, in order of first use from
// the top-left; throws std::runtime_error when they do not fit the form's bits per pixel.
std::vector<std::uint8_t> EncodeBmp(const RgbImage& image, BmpForm form);
