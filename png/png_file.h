// PNG files through libpng: the program's map pictures, the tools' previews and the icons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pngio {

// A picture of 0x00RRGGBB pixels (0xAARRGGBB where read with alpha), top row first.
struct TPngImage {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels;
};

// Writes width x height 0x00RRGGBB pixels, rows pitch pixels apart, as an 8-bit RGB PNG file.
// Throws std::runtime_error naming the file when it cannot be written.
void WritePng(const std::string& fileName, const std::uint32_t* pixels, int width, int height, std::size_t pitch);

// The same picture as the bytes of an 8-bit RGB PNG file, for a caller that writes them itself.
// Throws std::runtime_error with libpng's reason.
std::vector<std::uint8_t> EncodePng(const std::uint32_t* pixels, int width, int height, std::size_t pitch);

// Reads any PNG file into 0x00RRGGBB pixels (alpha dropped). Throws std::runtime_error naming
// the file when it cannot be read or is not a PNG file.
TPngImage ReadPng(const std::string& fileName);

// The same with alpha: 0xAARRGGBB pixels, alpha 0 transparent, written as an 8-bit RGBA file
// and read back unchanged.
void WritePngWithAlpha(const std::string& fileName, const std::uint32_t* pixels, int width, int height,
                       std::size_t pitch);
TPngImage ReadPngWithAlpha(const std::string& fileName);

}  // namespace pngio
