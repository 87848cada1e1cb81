/*
 * Encodes a picture as a PNG file and writes it to disk. WritePng lays out the rows, packs them
 * with zlib into a single IDAT chunk, and joins the signature and chunks in memory before it opens
 * the file. A failed compression therefore leaves an existing file as it was.
 */
#include "png_writer.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace {

// PNG numbers are big-endian, highest byte first, the reverse of the BMP writer's Put32.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t((v >> shift) & 0xFF));
}

void Chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    Put32(out, std::uint32_t(data.size()));
    // Taken after the length, because the checksum covers the type and the data but not the
    // length.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + start, uInt(out.size() - start));
    Put32(out, std::uint32_t(crc));
}

}  // namespace

void WritePng(const std::string& fileName, const RgbImage& image) {
    std::vector<std::uint8_t> raw;  // each row: filter type 0, then R G B per pixel
    raw.reserve(std::size_t(image.height) * (std::size_t(image.width) * 3 + 1));
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t c = image.at(x, y);
            raw.push_back(std::uint8_t((c >> 16) & 0xFF));
            raw.push_back(std::uint8_t((c >> 8) & 0xFF));
            raw.push_back(std::uint8_t(c & 0xFF));
        }
    }
    // compressBound gives the worst case; compress2 then sets packedSize to the bytes used, and
    // the resize cuts off the rest.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9) != Z_OK)
        throw std::runtime_error("cannot compress " + fileName);
    packed.resize(packedSize);

    std::vector<std::uint8_t> header;
    Put32(header, std::uint32_t(image.width));
    Put32(header, std::uint32_t(image.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits a channel, RGB, no interlace

    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Chunk(out, "IHDR", header);
    Chunk(out, "IDAT", packed);
    Chunk(out, "IEND", {});
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    // A failed open also leaves the stream failed, so one test serves for opening and writing.
    if (!file) throw std::runtime_error("cannot write " + fileName);
}
