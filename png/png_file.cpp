/*
 * Converts between pixel words in memory and PNG data through libpng's simplified interface.
 * Writing first packs the words into a tight byte array in Channels, which libpng then encodes to
 * a file or, in EncodePng, to memory. Reading needs no such step, as libpng fills the result's
 * words directly. Each png_image starts zeroed with its version set and is released by a guard,
 * and a libpng failure is thrown as std::runtime_error with libpng's message.
 */
#include "png/png_file.h"

#include <png.h>

#include <stdexcept>

namespace pngio {

namespace {

// libpng's simplified interface keeps its state in the image; this frees it on every path.
struct ImageGuard {
    png_image& image;
    ~ImageGuard() { png_image_free(&image); }
};

// Copies the message out of image, a local of the caller that is gone once the exception unwinds.
std::runtime_error Failure(const char* what, const std::string& fileName, const png_image& image) {
    return std::runtime_error(std::string(what) + " " + fileName + ": " + image.message);
}

// 8-bit RGB, or RGBA with withAlpha, from 0xAARRGGBB words, for libpng's simplified interface.
std::vector<std::uint8_t> Channels(const std::uint32_t* pixels, int width, int height, std::size_t pitch,
                                   bool withAlpha) {
    const std::size_t channels = withAlpha ? 4 : 3;
    std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height) * channels);
    std::uint8_t* out = bytes.data();
    for (int y = 0; y < height; ++y) {
        // pitch counts words, not bytes: at width 3 and pitch 5, row 1 starts at word 5 and two
        // words are skipped.
        const std::uint32_t* row = pixels + std::size_t(y) * pitch;
        for (int x = 0; x < width; ++x) {
            *out++ = std::uint8_t(row[x] >> 16);
            *out++ = std::uint8_t(row[x] >> 8);
            *out++ = std::uint8_t(row[x]);
            // Alpha is the top byte of the word but the last of the pixel's four bytes.
            if (withAlpha) *out++ = std::uint8_t(row[x] >> 24);
        }
    }
    return bytes;
}

// Writes 8-bit RGB, or RGBA with withAlpha, from 0xAARRGGBB words.
void Write(const std::string& fileName, const std::uint32_t* pixels, int width, int height, std::size_t pitch,
           bool withAlpha) {
    // Checked before Channels, where a negative side would become a huge std::size_t.
    if (width <= 0 || height <= 0) throw std::runtime_error("cannot write " + fileName + ": the picture is empty");
    const std::vector<std::uint8_t> bytes = Channels(pixels, width, height, pitch, withAlpha);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = withAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    const ImageGuard guard{image};
    // A row stride of 0 tells libpng the rows are tightly packed, as Channels leaves them.
    if (!png_image_write_to_file(&image, fileName.c_str(), 0, bytes.data(), 0, nullptr))
        throw Failure("cannot write", fileName, image);
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const std::uint32_t* pixels, int width, int height, std::size_t pitch) {
    if (width <= 0 || height <= 0) throw std::runtime_error("the picture is empty");
    const std::vector<std::uint8_t> bytes = Channels(pixels, width, height, pitch, false);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    const ImageGuard guard{image};
    png_alloc_size_t size = 0;
    // With a null buffer libpng only works out the size needed; the second call does the writing.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, bytes.data(), 0, nullptr))
        throw std::runtime_error(image.message);
    std::vector<std::uint8_t> encoded(size);
    if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, bytes.data(), 0, nullptr))
        throw std::runtime_error(image.message);
    // The second call sets size to the bytes really written.
    encoded.resize(size);
    return encoded;
}

void WritePng(const std::string& fileName, const std::uint32_t* pixels, int width, int height, std::size_t pitch) {
    Write(fileName, pixels, width, height, pitch, false);
}

void WritePngWithAlpha(const std::string& fileName, const std::uint32_t* pixels, int width, int height,
                       std::size_t pitch) {
    Write(fileName, pixels, width, height, pitch, true);
}

TPngImage ReadPngWithAlpha(const std::string& fileName) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const ImageGuard guard{image};
    if (!png_image_begin_read_from_file(&image, fileName.c_str())) throw Failure("cannot read", fileName, image);
    // Set after the header is read, since that call fills in the file's own format; finishing the
    // read converts to this one.
    image.format = PNG_FORMAT_BGRA;  // little-endian 0xAARRGGBB words
    TPngImage result;
    result.Width = int(image.width);
    result.Height = int(image.height);
    result.Pixels.resize(std::size_t(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, result.Pixels.data(), 0, nullptr))
        throw Failure("cannot read", fileName, image);
    return result;
}

TPngImage ReadPng(const std::string& fileName) {
    TPngImage result = ReadPngWithAlpha(fileName);
    // Masks alpha without blending: 0x80FF0000 becomes 0x00FF0000.
    for (std::uint32_t& p : result.Pixels) p &= 0xFFFFFF;
    return result;
}

}  // namespace pngio
