// Writes pictures as PNG files (8-bit RGB, zlib-compressed).
#pragma once

#include <string>

#include "bmp_writer.h"

// Throws std::runtime_error when the file cannot be written.
void WritePng(const std::string& fileName, const RgbImage& image);
