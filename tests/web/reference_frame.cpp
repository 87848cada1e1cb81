// The desktop game's frame for the browser tests: runs the game's unit on a world folder
// in a client area of the desktop window's size, hands it arrow keys, ticks the frame timer
// once and writes the 640 x 480 buffer area as raw RGB bytes. Every message box it showed
// is printed as a line "box<TAB>caption<TAB>icon<TAB>text".
// Usage: quarnby_web_reference WORLD OUT.rgb [KEY...]   (KEY: left, up, right, down)
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "main/main.h"

namespace {

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;

// The client area in memory; no events, so that only the calls below drive the game.
class FrameSystem : public TSystem {
public:
    void CreateMainWindow(const TRect& outer, const std::string&) override {
        size_ = {outer.Width(), outer.Height()};  // no frame: as the desktop's client
        pixels_.assign(std::size_t(size_.cx) * std::size_t(size_.cy), 0);
    }
    void ShowMainWindow() override {}
    TSize ClientSize() override { return size_; }
    TPixels ClientPixels() override { return {pixels_.data(), size_.cx, size_.cy, size_.cx}; }
    void PresentClient(const TRect&) override {}
    bool PollEvent(TSystemEvent&) override { return false; }
    void WaitEvent(TSystemEvent& event) override { event = {TSystemEvent::Kind::CloseRequest}; }
    void MessageBox(const std::string& caption, const std::string& text, TMessageIcon icon) override {
        std::printf("box\t%s\t%s\t%s\n", caption.c_str(), icon == TMessageIcon::Stop ? "stop" : "none", text.c_str());
    }
    std::uint32_t Milliseconds() override { return 0; }

    std::uint32_t Pixel(int x, int y) const { return pixels_[std::size_t(y) * std::size_t(size_.cx) + x]; }
    TSize Size() const { return size_; }

private:
    TSize size_;
    std::vector<std::uint32_t> pixels_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s WORLD OUT.rgb [left|up|right|down]...\n", argv[0]);
        return 2;
    }
    const std::map<std::string, toolkit::Word> keys{
        {"left", VK_LEFT}, {"up", VK_UP}, {"right", VK_RIGHT}, {"down", VK_DOWN}};
    try {
        if (::chdir(argv[1]) != 0) throw std::runtime_error(std::string("no folder ") + argv[1]);
        FrameSystem system;
        TApplication Application(system, "Quarnby");
        Application.CreateForm(Form1);
        for (int i = 3; i < argc; ++i) {
            toolkit::Word key = keys.at(argv[i]);
            Form1->FormKeyDown(Form1, key, 0);
        }
        Form1->DXTimerTimer(&Form1->DXTimer, 1);
        if (system.Size().cx < kFrameWidth || system.Size().cy < kFrameHeight)
            throw std::runtime_error("client area smaller than the frame");
        std::vector<char> rgb;
        rgb.reserve(std::size_t(kFrameWidth) * kFrameHeight * 3);
        for (int y = 0; y < kFrameHeight; ++y)
            for (int x = 0; x < kFrameWidth; ++x) {
                const std::uint32_t p = system.Pixel(x, y);
                rgb.insert(rgb.end(), {char(p >> 16), char(p >> 8), char(p)});
            }
        std::ofstream out(argv[2], std::ios::binary);
        out.write(rgb.data(), std::streamsize(rgb.size()));
        if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quarnby_web_reference: %s\n", error.what());
        return 1;
    }
}
