// The desktop game's frame for the browser tests: runs the game on a world folder on the
// scripted system, with the client area of the desktop window, hands the arrow keys to its
// message loop, lets the frame timer tick once after them and writes the 640 x 480 buffer
// area as raw RGB bytes. Every message box it showed is printed as a line
// "box<TAB>caption<TAB>icon<TAB>text".
// Usage: quarnby_web_reference [--client=WxH] WORLD OUT.rgb [KEY...]   (KEY: left, up, right,
// down); the client area is the desktop window's, 648 x 507 on Xvfb, unless given (the
// page's canvas is 640 x 480).
// Or: quarnby_web_reference --map WORLD OUT.rgb writes the picture of the whole map that the
// page's map editor shows, 704 x 704, as the program's map picture draws it.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/render.h"
#include "main/main.h"
#include "testing/test_system.h"

namespace {

constexpr TSize kDesktopClientSize{648, 507};  // the desktop window's client area on Xvfb

template <class Pixel>
void WriteRgb(int width, int height, Pixel&& pixel, const char* path) {
    std::vector<char> rgb;
    rgb.reserve(std::size_t(width) * std::size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = pixel(x, y);
            rgb.insert(rgb.end(), {char(p >> 16), char(p >> 8), char(p)});
        }
    std::ofstream out(path, std::ios::binary);
    out.write(rgb.data(), std::streamsize(rgb.size()));
    if (!out) throw std::runtime_error(std::string("cannot write ") + path);
}

}  // namespace

// "--client=WxH" as a size, or nothing when the argument is not one.
std::optional<TSize> ClientOption(const std::string& argument) {
    int width = 0, height = 0;
    char end = 0;
    if (std::sscanf(argument.c_str(), "--client=%dx%d%c", &width, &height, &end) != 2 || width <= 0 || height <= 0)
        return std::nullopt;
    return TSize{width, height};
}

int main(int argc, char** argv) {
    TSize clientSize = kDesktopClientSize;
    if (argc > 1 && std::string(argv[1]).starts_with("--client")) {
        const auto size = ClientOption(argv[1]);
        if (!size) {
            std::fprintf(stderr, "%s: not a client size: %s\n", argv[0], argv[1]);
            return 2;
        }
        clientSize = *size;
        argv[1] = argv[0];  // the program's name stays first
        --argc;
        ++argv;
    }
    if (argc == 4 && std::string(argv[1]) == "--map") {
        try {
            if (::chdir(argv[2]) != 0) throw std::runtime_error(std::string("no folder ") + argv[2]);
            TBitmap picture;
            std::ostringstream problems;
            commands::DrawWorldMap(picture, problems);
            WriteRgb(
                picture.Width(), picture.Height(), [&](int x, int y) { return picture.Scanline(y)[x]; }, argv[3]);
            return 0;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "quarnby_web_reference: %s\n", error.what());
            return 1;
        }
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s [--client=WxH] WORLD OUT.rgb [left|up|right|down]...\n", argv[0]);
        return 2;
    }
    const std::map<std::string, Word> keys{{"left", VK_LEFT}, {"up", VK_UP}, {"right", VK_RIGHT}, {"down", VK_DOWN}};
    try {
        if (::chdir(argv[1]) != 0) throw std::runtime_error(std::string("no folder ") + argv[1]);
        test_support::TestSystem system;
        system.clientSize = clientSize;
        for (int i = 3; i < argc; ++i) system.Key(keys.at(argv[i]));
        TApplication Application(system, "Quarnby");
        // Once the keys are taken, the first idle step ticks the timer; the next poll ends the run.
        int idlePolls = 0;
        system.onPoll = [&](test_support::TestSystem& s) {
            if (s.events.empty() && ++idlePolls == 2) Application.Terminate();
        };
        Application.CreateForm(Form1);
        Application.Run();
        for (const auto& box : system.boxes)
            std::printf("box\t%s\t%s\t%s\n", box.caption.c_str(),
                        box.icon == toolkit::TMessageIcon::Stop ? "stop" : "none", box.text.c_str());
        WriteRgb(
            kBufferWidth, kBufferHeight, [&](int x, int y) { return system.Pixel(x, y); }, argv[2]);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quarnby_web_reference: %s\n", error.what());
        return 1;
    }
}
