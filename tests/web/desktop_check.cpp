// The desktop program's own frames for the browser tests: runs the real program on a world
// under a private Xvfb and checks that its client area shows the first frame given, then,
// after Right pressed 23 times and Down 16 times, the second. The frames are raw RGB bytes
// of the 640 x 480 buffer area. Exits 0 when both were shown, else 1 with the difference.
// Usage: quarnby_web_desktop_check WORLD FIRST.rgb AFTER_KEYS.rgb
#include <X11/keysym.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "image.h"
#include "session.h"
#include "worlds.h"

namespace {

// The page's canvas and the frames the game draws: the back buffer's size.
constexpr int kFrameWidth = e2e::ColourWorld::kBufferWidth;
constexpr int kFrameHeight = e2e::ColourWorld::kBufferHeight;

e2e::Image ReadFrame(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> rgb{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (rgb.size() != std::size_t(kFrameWidth) * kFrameHeight * 3)
        throw std::runtime_error(std::string("not a 640 x 480 RGB frame: ") + path);
    e2e::Image image = e2e::Image::Filled(kFrameWidth, kFrameHeight, 0);
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = std::uint32_t(rgb[3 * i]) << 16 | std::uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return image;
}

// The buffer area of a capture of the client area.
e2e::Image FrameArea(const e2e::Image& client) {
    e2e::Image frame = e2e::Image::Filled(kFrameWidth, kFrameHeight, 0);
    for (int y = 0; y < kFrameHeight; ++y)
        for (int x = 0; x < kFrameWidth; ++x) frame.Set(x, y, client.Pixel(x, y));
    return frame;
}

bool Shows(e2e::E2eSession& session, const e2e::Image& expected, const char* what) {
    if (session.WaitForImage(
            [&](const e2e::Image& image) { return e2e::Difference(FrameArea(image), expected).empty(); }))
        return true;
    std::printf("the desktop program's %s: %s\n", what,
                e2e::Difference(FrameArea(session.Capture()), expected).c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s WORLD FIRST.rgb AFTER_KEYS.rgb\n", argv[0]);
        return 2;
    }
    try {
        const e2e::Image first = ReadFrame(argv[2]);
        const e2e::Image afterKeys = ReadFrame(argv[3]);
        e2e::E2eSession session(argv[1]);
        session.Start();
        const Window main = session.WaitForMainWindow();
        if (main == 0 || !session.X().Focus(main)) {
            std::printf("the desktop program's window did not come: %s\n", session.Stderr().c_str());
            return 1;
        }
        if (!Shows(session, first, "first frame")) return 1;
        session.X().PressKey(XK_Right, 23);
        session.X().PressKey(XK_Down, 16);
        if (!Shows(session, afterKeys, "frame after the keys")) return 1;
        session.Close();
        session.WaitForExit();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quarnby_web_desktop_check: %s\n", error.what());
        return 1;
    }
}
