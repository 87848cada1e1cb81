// Loading pictures into bitmaps: what a load reads and checks, and that a picture drawn before
// its pixels are looked at (decoded straight into the target) looks as one decoded first.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support.h"
#include "toolkit/bmp.h"
#include "toolkit/files.h"
#include "toolkit/graphics.h"

using namespace toolkit;  // the toolkit's helpers under test

namespace {

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every picture of the BMP Suite that loads, in each of its forms, whole and cut short inside
// its pixels, drawn opaque at places that cut it at every edge (by odd amounts too, which fall
// inside a byte of the smaller depths) and that miss the target.
TEST(Bitmap, DrawnBeforeItsPixelsAreLookedAtItLooksAsDecodedFirst) {
    TempWorld world;
    int compared = 0;
    for (const char* folder : {"g", "q"}) {
        for (const auto& entry : std::filesystem::directory_iterator(std::string(QUARNBY_TEST_DATA "/bmpsuite/") + folder)) {
            const std::vector<std::uint8_t> whole = FileBytes(entry.path());
            for (const std::size_t length : {whole.size(), whole.size() * 3 / 4}) {
                world.Write("picture.bmp", std::vector<std::uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(length)));
                TBitmap pending, decoded;
                try {
                    pending.LoadFromFile("picture.bmp");
                } catch (const std::exception&) {
                    continue;  // a picture the reader refuses
                }
                decoded.LoadFromFile("picture.bmp");
                if (decoded.Empty()) continue;
                (void)decoded.Scanline(0);  // decodes it

                const int w = decoded.Width(), h = decoded.Height();
                const std::pair<int, int> places[] = {{3, 2}, {-3, -1}, {-w / 2 - 1, 5}, {7, -h / 2}, {40 - w / 2, 30 - h / 2},
                                                      {-w, 0}, {0, -h}, {80, 0}, {0, 60}};
                TBitmap onPending, onDecoded;
                onPending.SetSize(80, 60);
                onDecoded.SetSize(80, 60);
                const std::string name = entry.path().filename().string() + (length < whole.size() ? " cut" : "");
                for (const auto& [x, y] : places) {
                    onPending.Canvas().Draw(x, y, pending);
                    onDecoded.Canvas().Draw(x, y, decoded);
                    for (int ty = 0; ty < 60; ++ty)
                        for (int tx = 0; tx < 80; ++tx)
                            ASSERT_EQ(onPending.Scanline(ty)[tx], onDecoded.Scanline(ty)[tx])
                                << name << " at " << x << "," << y << " pixel " << tx << "," << ty;
                }
                // Its own pixels, decoded at last, are the same too.
                ASSERT_EQ(pending.Width(), w);
                ASSERT_EQ(pending.Height(), h);
                for (int py = 0; py < h; ++py)
                    for (int px = 0; px < w; ++px)
                        ASSERT_EQ(pending.Scanline(py)[px], decoded.Scanline(py)[px]) << name << " pixel " << px << "," << py;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 60);
}

// The pixels are decoded after the load, from the bytes the load read.
TEST(Bitmap, ALoadedPictureStaysAsReadWhenItsFileChangesOrTheNextLoadFails) {
    TempWorld world;
    world.Write("red.bmp", SolidBmp24(4, 4, 0xFF0000));
    TBitmap picture;
    picture.LoadFromFile("red.bmp");
    world.Write("red.bmp", SolidBmp24(4, 4, 0x0000FF));
    world.Write("bad.bmp", std::string("BM but nothing more"));
    EXPECT_THROW(picture.LoadFromFile("bad.bmp"), std::exception);
    EXPECT_THROW(picture.LoadFromFile("missing.bmp"), std::exception);
    TBitmap target;
    target.SetSize(4, 4);
    target.Canvas().Draw(0, 0, picture);
    EXPECT_EQ(target.Scanline(3)[3], 0xFF0000u);
    EXPECT_EQ(picture.Scanline(0)[0], 0xFF0000u);
}

// A load reads what it needs in a single read when it can: these must still be refused or
// read whole.
TEST(ReadFile, RefusesWhatIsNoPlainFileAndReadsFilesOfEverySize) {
    std::vector<std::uint8_t> buffer;
    std::size_t length = 1;
    EXPECT_EQ(ReadFile("/dev/null", buffer, length), EACCES);  // reads as empty
    EXPECT_EQ(ReadFile("/dev/zero", buffer, length), EACCES);  // never ends
    TempWorld world;
    ASSERT_EQ(::mkfifo("pipe", 0644), 0);
    EXPECT_EQ(ReadFile("pipe", buffer, length), EACCES);
    ASSERT_EQ(::mkdir("folder", 0755), 0);
    EXPECT_EQ(ReadFile("folder", buffer, length), EISDIR);

    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kInitialReadSize - 1, kInitialReadSize,
                                   kInitialReadSize + 1, 5 * kInitialReadSize / 2}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = char(i * 7 + i / 251);  // no period of a buffer's size
        world.Write("file", bytes);
        ASSERT_EQ(ReadFile("file", buffer, length), 0) << size;
        ASSERT_EQ(length, size);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + std::ptrdiff_t(length)), bytes) << size;
        EXPECT_GE(buffer.size(), length);
    }
}

}  // namespace
