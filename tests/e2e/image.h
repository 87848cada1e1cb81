// Pixels read back from a window and how two such images differ.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// 0x00RRGGBB pixels, top row first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    static constexpr std::uint32_t kOutside = 0xFF000000;  // no screen colour has these bits

    static Image Filled(int w, int h, std::uint32_t colour) {
        return {w, h, std::vector<std::uint32_t>(std::size_t(w) * std::size_t(h), colour)};
    }
    void Set(int x, int y, std::uint32_t colour) {
        if (x >= 0 && y >= 0 && x < width && y < height)
            pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = colour;
    }
    void FillRect(int x, int y, int w, int h, std::uint32_t colour) {
        for (int row = y; row < y + h; ++row)
            for (int column = x; column < x + w; ++column) Set(column, row, colour);
    }

    std::uint32_t Pixel(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return kOutside;
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

// Where two images of the same size differ: empty if they are the same.
std::string Difference(const Image& actual, const Image& expected);

}  // namespace e2e
