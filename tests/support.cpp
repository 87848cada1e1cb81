/*
 * Stands in for the window system and the file surroundings of a test. Polling and waiting take
 * events from the front of one shared queue, while window, wait, present and box calls add to one
 * log, so a test can check their order across calls. Drawing goes to a memory buffer sized from
 * clientSize. TempWorld moves the whole process into a fresh folder and back, so relative file
 * names resolve there, and the BMP builders make bytes to write into it.
 */
#include "support.h"

#include <unistd.h>

#include <fstream>
#include <random>
#include <stdexcept>

void TestSystem::CreateMainWindow(const TRect& outerRect, const std::string& windowCaption) {
    outer = outerRect;
    caption = windowCaption;
    log.push_back("create");
}

TPixels TestSystem::ClientPixels() {
    // Sized at each call, so a test may change clientSize mid-run. Growing the buffer can move it,
    // which makes pixel pointers handed out earlier invalid.
    client_.resize(std::size_t(clientSize.cx) * std::size_t(clientSize.cy));
    return {client_.data(), clientSize.cx, clientSize.cy, clientSize.cx};
}

void TestSystem::PresentClient(const TRect& area) {
    log.push_back("present");
    presented.push_back(area);
}

bool TestSystem::PollEvent(TSystemEvent& event) {
    // Runs before the queue is checked, so an event pushed by the callback is delivered by this
    // same poll.
    if (onPoll) onPoll(*this);
    if (events.empty()) return false;
    event = events.front();
    events.pop_front();
    return true;
}

void TestSystem::WaitEvent(TSystemEvent& event) {
    log.push_back("wait");
    // An empty script gives a close request on every wait, so a loop that ends on one cannot hang.
    if (events.empty()) {
        event = {TSystemEvent::Kind::CloseRequest};
        return;
    }
    event = events.front();
    events.pop_front();
}

void TestSystem::MessageBox(const std::string& boxCaption, const std::string& text, TMessageIcon icon) {
    log.push_back("box");
    boxes.push_back({boxCaption, text, icon});
    if (onMessageBox) onMessageBox(boxes.back());
}

std::uint32_t TestSystem::Pixel(int x, int y) {
    const TPixels p = ClientPixels();
    // x and y must lie inside the client area. At a width of 640, pixel (2, 1) is element 642.
    return p.Data[std::size_t(y) * p.Pitch + x];
}

TempWorld::TempWorld() : previous_(std::filesystem::current_path()) {
    std::random_device random;
    // The process id and a random number keep test programs running side by side out of each
    // other's folders.
    path_ = std::filesystem::temp_directory_path() / ("quarnby-test-" + std::to_string(::getpid()) + "-" +
                                                       std::to_string(random()));
    std::filesystem::create_directories(path_);
    std::filesystem::current_path(path_);
}

TempWorld::~TempWorld() {
    // A destructor must not throw, so failures are dropped. The old directory is restored first,
    // so the process does not stand in the folder being removed.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void TempWorld::Write(const std::string& name, const std::string& bytes) const {
    const auto file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

void TempWorld::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    Write(name, std::string(bytes.begin(), bytes.end()));
}

void TempWorld::Remove(const std::string& name) const { std::filesystem::remove(path_ / name); }

namespace {
void Put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    // Low byte first, as BMP stores numbers: 0x1234 becomes 34 12.
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
}  // namespace

std::vector<std::uint8_t> MakeBmp24(int w, int h, const std::function<std::uint32_t(int, int)>& colour) {
    // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
    const std::uint32_t stride = (std::uint32_t(w) * 3 + 3) & ~3u;
    // 54 is the 14-byte file header plus the 40-byte info header, so a 4 x 4 picture takes 54 + 48
    // = 102 bytes.
    const std::uint32_t size = 54 + stride * std::uint32_t(h);
    std::vector<std::uint8_t> b;
    b.push_back('B');
    b.push_back('M');
    Put32(b, size);
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, std::uint32_t(w));
    Put32(b, std::uint32_t(h));
    Put16(b, 1);
    Put16(b, 24);
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    // The bottom row comes first, as a positive height demands, and each pixel is stored blue,
    // green, red.
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = colour(x, y);
            b.push_back(std::uint8_t(c));
            b.push_back(std::uint8_t(c >> 8));
            b.push_back(std::uint8_t(c >> 16));
        }
        for (std::uint32_t pad = std::uint32_t(w) * 3; pad < stride; ++pad) b.push_back(0);
    }
    return b;
}

std::vector<std::uint8_t> SolidBmp24(int w, int h, std::uint32_t colour) {
    return MakeBmp24(w, h, [colour](int, int) { return colour; });
}

std::string CrLf(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}
