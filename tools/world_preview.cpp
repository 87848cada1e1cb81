// Draws the whole sample world as the game stacks its tiles, knight included, into a PNG.
//   world_preview FILE.png [--knight X Y] [--crop X Y W H] [--zoom N]
// The knight stands at its start place (288, 208) unless told; --crop and --zoom cut out
// and enlarge a part for a closer look.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "bmp_writer.h"
#include "png/png_file.h"
#include "sample_world.h"

namespace {

RgbImage Crop(const RgbImage& image, int left, int top, int width, int height, int zoom) {
    RgbImage out(width * zoom, height * zoom);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const int sx = left + x / zoom, sy = top + y / zoom;
            if (sx >= 0 && sy >= 0 && sx < image.width && sy < image.height) out.at(x, y) = image.at(sx, sy);
        }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc < 2)
            throw std::runtime_error("usage: world_preview FILE.png [--knight X Y] [--crop X Y W H] [--zoom N]");
        int knightX = 288, knightY = 208, left = 0, top = 0, width = -1, height = -1, zoom = 1;
        auto number = [&](int& i) {
            if (++i >= argc) throw std::runtime_error("a number is missing");
            return std::stoi(argv[i]);
        };
        for (int i = 2; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--knight") {
                knightX = number(i);
                knightY = number(i);
            } else if (arg == "--crop") {
                left = number(i);
                top = number(i);
                width = number(i);
                height = number(i);
            } else if (arg == "--zoom") {
                zoom = number(i);
            } else {
                throw std::runtime_error("unknown argument " + arg);
            }
        }
        const RgbImage view = sample_world::Render(sample_world::Make(false), knightX, knightY);
        const RgbImage out =
            Crop(view, left, top, width < 0 ? view.width : width, height < 0 ? view.height : height, std::max(1, zoom));
        pngio::WritePng(argv[1], out.pixels.data(), out.width, out.height, std::size_t(out.width));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "world_preview: %s\n", error.what());
        return 1;
    }
}
