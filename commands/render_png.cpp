// Writing the map picture as a PNG file: the only part of drawing a map that needs libpng,
// kept apart so that the browser build draws maps without it. The picture is written to a new
// file beside the output and renamed over it only once complete, so that a failed write leaves
// the earlier file as it was, and nothing but a PNG file is ever replaced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "commands/command_line.h"
#include "commands/render.h"
#include "main/world_reading.h"
#include "png/png_file.h"
#include "toolkit/files/files.h"
#include "toolkit/pictures/graphics.h"

namespace commands {

namespace {

namespace fs = std::filesystem;

bool StartsAsPng(const fs::path& file) {
    static constexpr std::array<char, 8> kSignature = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
    std::array<char, 8> head{};
    std::ifstream in(file, std::ios::binary);
    return in.read(head.data(), head.size()) && head == kSignature;
}

// Why the output may not be written over, or nothing: only a missing file or a plain file may
// be replaced, and a plain file only when it holds a PNG picture (checkPng).
std::optional<std::string> WhyNotReplaced(const fs::path& output, bool checkPng) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(output, error);
    if (status.type() == fs::file_type::not_found) return std::nullopt;
    if (error) return "cannot look at it: " + error.message();
    if (fs::is_directory(status)) return "it is a folder";
    if (fs::is_symlink(status)) return "it is a symbolic link, which is left as it is";
    if (!fs::is_regular_file(status)) return "it is not a plain file (a device, a pipe or a socket)";
    if (checkPng && !StartsAsPng(output)) return "it is not a PNG picture";
    return std::nullopt;
}

// Whether output is a file inside the world's folder, the current one: a map maker's own
// files (the world's, and its source art) are never written over.
bool InsideTheWorld(const fs::path& output) {
    std::error_code error;
    const fs::path world = fs::canonical(fs::current_path(error), error);
    const fs::path folder = fs::canonical(fs::absolute(output, error).parent_path(), error);
    if (error) return false;
    const auto [w, f] = std::mismatch(world.begin(), world.end(), folder.begin(), folder.end());
    return w == world.end();
}

// A new file beside output that no one else has, made as open() makes any new file (its
// permissions by the umask): its name, and its descriptor, which the picture is written
// through, so that nothing else can stand in its place by then.
std::pair<fs::path, int> NewFileBeside(const fs::path& output) {
    const fs::path folder = output.parent_path();
    for (int attempt = 0;; ++attempt) {
        const fs::path name = folder / ("." + output.filename().string() + ".new-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(attempt));
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return {name, fd};
        if (errno != EEXIST || attempt == 100) throw std::runtime_error(std::strerror(errno));
    }
}

void WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) throw std::runtime_error(std::strerror(wrote < 0 ? errno : EIO));
        at += std::size_t(wrote);
    }
}

// Writes the picture to a new file beside output and renames it over output; on any failure
// the new file is removed and output is left as it was.
void WriteBeside(const fs::path& output, const std::vector<std::uint8_t>& png, TRename rename) {
    auto [temporary, fd] = NewFileBeside(output);
    try {
        struct stat earlier {};
        if (::stat(output.c_str(), &earlier) == 0) ::fchmod(fd, earlier.st_mode & 07777);
        WriteAll(fd, png);
        const int closed = ::close(fd);
        fd = -1;
        if (closed != 0) throw std::runtime_error(std::strerror(errno));
        if (rename(temporary.c_str(), output.c_str()) != 0) throw std::runtime_error(std::strerror(errno));
    } catch (...) {
        if (fd >= 0) ::close(fd);
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
}

}  // namespace

int RenderWorld(const std::string& fileName, int scale, std::ostream& err, std::string_view folder,
                std::string_view shownName, TRename rename) {
    if (scale < 1 || scale > kMaxScale) throw std::invalid_argument("scale outside 1 to " + std::to_string(kMaxScale));
    const std::string shown(shownName.empty() ? std::string_view(fileName) : shownName);
    const fs::path output(fileName);
    const auto refuse = [&](const std::string& why) {
        throw TOutputRefused("will not write over " + shown + ": " + why);
    };
    // All that decides whether the output may be written is known before drawing.
    const auto decide = [&] {
        if (const auto why = WhyNotReplaced(output, false)) refuse(*why);
        std::error_code error;
        if (fs::exists(fs::symlink_status(output, error)) && InsideTheWorld(output))
            refuse("it is inside the world's folder, whose files the map picture never replaces; write it elsewhere");
        if (const auto why = WhyNotReplaced(output, true)) refuse(*why);
    };
    decide();
    TBitmap picture;
    const int status = DrawWorldMap(picture, err, folder);
    if (picture.Empty()) return 1;
    decide();  // looked at again just before writing: drawing took a while
    const int side = kMapPixels * scale;
    std::vector<std::uint32_t> pixels(std::size_t(side) * std::size_t(side));
    for (int y = 0; y < side; ++y) {
        const std::uint32_t* source = picture.Scanline(y / scale);
        std::uint32_t* target = pixels.data() + std::size_t(y) * std::size_t(side);
        for (int x = 0; x < side; ++x) target[x] = source[x / scale];
    }
    try {
        WriteBeside(output, pngio::EncodePng(pixels.data(), side, side, std::size_t(side)),
                    rename ? rename : std::rename);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error("cannot write " + shown + ": " + error.what());
    }
    return status;
}

}  // namespace commands
