// Writes the game's icons, one PNG file for each size of icons::kSizes.
//   make_icons [FOLDER]
// FOLDER defaults to the source tree's packaging/icons/, where they are committed.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "icons.h"
#include "png/png_file.h"

int main(int argc, char** argv) {
    try {
        if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
            std::fprintf(stderr, "usage: make_icons [FOLDER]\n");
            return 2;
        }
        const std::filesystem::path folder = argc == 2 ? argv[1] : QUARNBY_ICONS_DIR;
        std::filesystem::create_directories(folder);
        for (const int size : icons::kSizes) {
            const RgbImage icon = icons::Icon(size);
            const std::filesystem::path file = folder / icons::FileName(size);
            pngio::WritePngWithAlpha(file.string(), icon.pixels.data(), icon.width, icon.height,
                                     std::size_t(icon.width));
            std::printf("wrote %s\n", file.string().c_str());
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_icons: %s\n", error.what());
        return 1;
    }
}
