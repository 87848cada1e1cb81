// Test support: a scripted system in place of the window system, temporary world folders
// and small BMP files made in code.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/system.h"

// Feeds scripted events, records message boxes and keeps the client area in memory.
// When the script has run out, waiting for an event gives a close request.
class TestSystem : public TSystem {
public:
    struct Box {
        std::string caption;
        std::string text;
        TMessageIcon icon;
    };

    TSize clientSize{640, 480};
    std::deque<TSystemEvent> events;
    std::vector<Box> boxes;
    std::vector<std::string> log;  // "create", "show", "box", "wait", "present" in order
    std::vector<TRect> presented;
    std::uint32_t now = 0;  // the millisecond clock
    std::uint32_t clockStep = 0;  // added to the clock each time it is read
    TRect outer;
    std::string caption;
    // Called at every poll, before the script is looked at: lets a test act mid-run.
    std::function<void(TestSystem&)> onPoll;
    // Called while a message box is open.
    std::function<void(const Box&)> onMessageBox;

    void CreateMainWindow(const TRect& outerRect, const std::string& windowCaption) override;
    void ShowMainWindow() override { log.push_back("show"); }
    TSize ClientSize() override { return clientSize; }
    TPixels ClientPixels() override;
    void PresentClient(const TRect& area) override;
    bool PollEvent(TSystemEvent& event) override;
    void WaitEvent(TSystemEvent& event) override;
    void MessageBox(const std::string& boxCaption, const std::string& text, TMessageIcon icon) override;
    std::uint32_t Milliseconds() override { return now += clockStep; }

    std::uint32_t Pixel(int x, int y);
    void Key(toolkit::Word key, TShiftState shift = 0) { events.push_back({TSystemEvent::Kind::KeyDown, {}, key, shift}); }

private:
    std::vector<std::uint32_t> client_;
};

// A fresh folder that is the current directory while the object lives.
class TempWorld {
public:
    TempWorld();
    ~TempWorld();
    TempWorld(const TempWorld&) = delete;
    TempWorld& operator=(const TempWorld&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Writes a file below the folder, making its directories.
    void Write(const std::string& name, const std::string& bytes) const;
    void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    void Remove(const std::string& name) const;

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// A 24-bit bottom-up BMP file of w x h pixels coloured by colour(x, y) as 0x00RRGGBB.
std::vector<std::uint8_t> MakeBmp24(int w, int h, const std::function<std::uint32_t(int, int)>& colour);
std::vector<std::uint8_t> SolidBmp24(int w, int h, std::uint32_t colour);

// Joins lines with CR LF after each.
std::string CrLf(const std::vector<std::string>& lines);
