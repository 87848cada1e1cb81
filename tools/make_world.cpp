// Writes the sample world: Item.db, World.map and every picture below graphic/.
//   make_world [FOLDER] [--24bit]
// FOLDER defaults to the source tree's world/. --24bit writes every picture as a 24-bit
// bottom-up BMP file instead of the mixed forms.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "sample_world.h"

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Pictures left from an earlier run that the world no longer uses.
void RemoveStalePictures(const fs::path& folder, const std::set<fs::path>& written) {
    const fs::path graphic = folder / "graphic";
    if (!fs::is_directory(graphic)) return;
    for (const auto& entry : fs::directory_iterator(graphic))
        if (entry.path().extension() == ".bmp" && !written.contains(entry.path())) {
            std::printf("removed %s\n", entry.path().string().c_str());
            fs::remove(entry.path());
        }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        fs::path folder = QUARNBY_WORLD_DIR;
        bool every24Bit = false;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--24bit")
                every24Bit = true;
            else if (!arg.empty() && arg[0] == '-')
                throw std::runtime_error("unknown option " + arg);
            else
                folder = arg;
        }
        const sample_world::World world = sample_world::Make(every24Bit);
        std::set<fs::path> written;
        for (const auto& file : sample_world::Files(world)) {
            const fs::path path = folder / file.path;
            WriteFile(path, file.bytes);
            written.insert(path);
        }
        RemoveStalePictures(folder, written);
        std::printf("wrote %zu files (%zu tiles) to %s\n", written.size(), world.catalogue.size(),
                    folder.string().c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_world: %s\n", error.what());
        return 1;
    }
}
