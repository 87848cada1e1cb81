// Writing the map picture as a PNG file: the only part of drawing a map that needs libpng,
// kept apart so that the browser build draws maps without it.
#include <stdexcept>
#include <vector>

#include "commands/command_line.h"
#include "commands/render.h"
#include "png/png_file.h"
#include "toolkit/graphics.h"

namespace commands {

int RenderWorld(const std::string& fileName, int scale, std::ostream& err, std::string_view folder) {
    if (scale < 1 || scale > kMaxScale) throw std::invalid_argument("scale outside 1 to 8");
    TBitmap picture;
    const int status = DrawWorldMap(picture, err, folder);
    if (picture.Empty()) return 1;
    const int side = kMapPixels * scale;
    std::vector<std::uint32_t> pixels(std::size_t(side) * std::size_t(side));
    for (int y = 0; y < side; ++y) {
        const std::uint32_t* source = picture.Scanline(y / scale);
        std::uint32_t* target = pixels.data() + std::size_t(y) * std::size_t(side);
        for (int x = 0; x < side; ++x) target[x] = source[x / scale];
    }
    try {
        pngio::WritePng(fileName, pixels.data(), side, side, std::size_t(side));
    } catch (const std::runtime_error& error) {
        err << error.what() << '\n';
        return 1;
    }
    return status;
}

}  // namespace commands
