// Canvas filling and bitmap drawing: clipping at every edge and transparency. Loading pictures
// into bitmaps: what a load reads and checks, and that a picture drawn before its pixels are
// looked at (decoded straight into the target) looks as one decoded first.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "testing/bmp_builder.h"
#include "testing/in_child_process.h"
#include "testing/sanitizers.h"
#include "testing/temp_world.h"
#include "toolkit/pictures/graphics.h"

using namespace test_support;
using namespace toolkit;  // the toolkit's helpers under test

namespace {

// A 4 x 3 picture whose pixels name their own position: 0x0100 * x + y + 1.
void FillNumbered(TBitmap& bitmap) {
    bitmap.SetSize(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) bitmap.Scanline(y)[x] = std::uint32_t(0x100 * x + y + 1);
}

struct DrawCase {
    int x, y;
    TRect covered;  // target pixels that take the picture's pixels
};

TEST(Canvas, DrawIsClippedAtEveryEdge) {
    const DrawCase cases[] = {
        {1, 1, {1, 1, 5, 4}},    // inside
        {-2, -1, {0, 0, 2, 2}},  // left and top cut
        {8, 6, {8, 6, 10, 8}},   // right and bottom cut
        {-4, 0, {}},
        {10, 0, {}},  // wholly left, wholly right
        {0, -3, {}},
        {0, 8, {}},              // wholly above, wholly below
        {INT_MAX, INT_MAX, {}},  // far away: no overflow
        {INT_MIN, INT_MIN, {}},
    };
    TBitmap picture;
    FillNumbered(picture);
    for (const auto& c : cases) {
        TBitmap target;
        target.SetSize(10, 8);
        target.Canvas().Draw(c.x, c.y, picture);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x) {
                const bool inside =
                    x >= c.covered.Left && x < c.covered.Right && y >= c.covered.Top && y < c.covered.Bottom;
                const std::uint32_t expected = inside ? std::uint32_t(0x100 * (x - c.x) + (y - c.y) + 1) : clWhite;
                ASSERT_EQ(target.Scanline(y)[x], expected) << "at " << c.x << "," << c.y << " pixel " << x << "," << y;
            }
    }
}

TEST(Canvas, TransparentDrawLeavesOutTheBottomLeftColour) {
    TBitmap picture;
    picture.SetSize(3, 2);
    const std::uint32_t key = 0xFF00FF;
    const std::uint32_t rows[2][3] = {{0x111111, key, 0x222222}, {key, 0x333333, key}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) picture.Scanline(y)[x] = rows[y][x];
    picture.Transparent = true;
    EXPECT_EQ(picture.TransparentColor(), key);

    TBitmap target;
    target.SetSize(3, 2);
    target.Canvas().Brush.Color = 0x0000AA;
    target.Canvas().FillRect({0, 0, 3, 2});
    target.Canvas().Draw(0, 0, picture);
    EXPECT_EQ(target.Scanline(0)[0], 0x111111u);
    EXPECT_EQ(target.Scanline(0)[1], 0x0000AAu);
    EXPECT_EQ(target.Scanline(0)[2], 0x222222u);
    EXPECT_EQ(target.Scanline(1)[0], 0x0000AAu);
    EXPECT_EQ(target.Scanline(1)[1], 0x333333u);

    picture.Transparent = false;
    target.Canvas().Draw(0, 0, picture);
    EXPECT_EQ(target.Scanline(0)[1], key) << "opaque drawing copies every pixel";
}

TEST(Bitmap, NewSizeIsWhiteAndAnEmptyPictureDrawsNothing) {
    TBitmap target;
    target.SetSize(5, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(target.Scanline(y)[x], clWhite);
    TBitmap empty;
    EXPECT_TRUE(empty.Empty());
    empty.Transparent = true;
    target.Canvas().Brush.Color = 0;
    target.Canvas().FillRect({0, 0, 5, 5});
    target.Canvas().Draw(0, 0, empty);
    EXPECT_EQ(target.Scanline(0)[0], 0u);
}

TEST(Canvas, FillRectIsClipped) {
    TBitmap target;
    target.SetSize(4, 4);
    target.Canvas().Brush.Color = 0x010203;
    target.Canvas().FillRect({-10, 2, 100, 100});
    EXPECT_EQ(target.Scanline(1)[0], clWhite);
    EXPECT_EQ(target.Scanline(2)[0], 0x010203u);
    EXPECT_EQ(target.Scanline(3)[3], 0x010203u);
}

TEST(Bitmap, FailedLoadKeepsThePicture) {
    TempWorld world;
    world.Write("bad.bmp", std::string("XX not a bitmap at all, not at all"));
    TBitmap picture;
    picture.SetSize(64, 64);
    EXPECT_THROW(picture.LoadFromFile("bad.bmp"), std::exception);
    EXPECT_EQ(picture.Width(), 64);
    EXPECT_EQ(picture.Scanline(63)[63], clWhite);
    try {
        picture.LoadFromFile("missing.bmp");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Cannot open file missing.bmp");
    }
}

// Memory running out while a bitmap is given a size (a gibibyte of pixels under a far
// smaller address-space limit) leaves the bitmap as it was: an empty one empty, a used one
// with its picture, and either can be drawn and drawn on.
TEST(Bitmap, AFailedNewSizeLeavesTheBitmapAsItWas) {
    if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer maps more than the limit allows";
    const ChildOutcome run = RunInChildProcess([] {
        TBitmap fresh, used, target;
        used.SetSize(2, 2);
        used.Scanline(1)[0] = 0x123456;
        target.SetSize(4, 4);
        if (!LimitAddressSpace(std::size_t{64} << 20)) return 10;
        for (TBitmap* bitmap : {&fresh, &used}) {
            try {
                bitmap->SetSize(kMaxBmpSide, kMaxBmpSide);
                return 11;  // the limit did not hold
            } catch (const std::bad_alloc&) {
            }
        }
        if (!fresh.Empty() || used.Width() != 2 || used.Height() != 2 || used.Scanline(1)[0] != 0x123456) return 12;
        target.Canvas().Draw(1, 1, used);
        for (const bool transparent : {false, true}) {
            fresh.Transparent = transparent;
            target.Canvas().Draw(0, 0, fresh);
        }
        fresh.Canvas().Draw(0, 0, target);
        fresh.Canvas().FillRect({0, 0, 4, 4});
        return target.Scanline(1)[1] == clWhite && target.Scanline(2)[1] == 0x123456 ? 0 : 13;
    });
    EXPECT_EQ(run.code, 0) << "-1: the child died of a signal";
}

// pal1bg.bmp has a blue and green palette: white is in no pixel, yet it is the key.
TEST(Bitmap, AOneBitPictureTakesWhiteAsItsTransparentColour) {
    TBitmap picture;
    picture.LoadFromFile(QUARNBY_TEST_DATA "/bmpsuite/g/pal1bg.bmp");
    EXPECT_EQ(picture.TransparentColor(), clWhite);
    EXPECT_NE(picture.Scanline(picture.Height() - 1)[0], clWhite);
    picture.LoadFromFile(QUARNBY_TEST_DATA "/bmpsuite/g/pal8.bmp");
    EXPECT_EQ(picture.TransparentColor(), picture.Scanline(picture.Height() - 1)[0]);
}

// Every picture of the BMP Suite that loads, in each of its forms, whole and cut short inside
// its pixels, drawn opaque at places that cut it at every edge (by odd amounts too, which fall
// inside a byte of the smaller depths) and that miss the target.
TEST(Bitmap, DrawnBeforeItsPixelsAreLookedAtItLooksAsDecodedFirst) {
    TempWorld world;
    int compared = 0;
    for (const char* folder : {"g", "q"}) {
        for (const auto& entry :
             std::filesystem::directory_iterator(std::string(QUARNBY_TEST_DATA "/bmpsuite/") + folder)) {
            const std::vector<std::uint8_t> whole = FileBytes(entry.path());
            for (const std::size_t length : {whole.size(), whole.size() * 3 / 4}) {
                world.Write("picture.bmp",
                            std::vector<std::uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(length)));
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
                const std::pair<int, int> places[] = {
                    {3, 2},  {-3, -1}, {-w / 2 - 1, 5}, {7, -h / 2}, {40 - w / 2, 30 - h / 2},
                    {-w, 0}, {0, -h},  {80, 0},         {0, 60}};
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
                        ASSERT_EQ(pending.Scanline(py)[px], decoded.Scanline(py)[px])
                            << name << " pixel " << px << "," << py;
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

// An RLE8 picture of the largest width, 16384 x 4096, in 16 KB: each row a red pixel, then a
// line end. A frame of 121 such cells, drawn as the tile pass draws them, decodes only what
// lands in the target: it once took a third of a second, decoding every row whole.
TEST(Bitmap, AWideRlePictureCostsWhatLandsInTheTarget) {
    constexpr int kWidth = 16384, kHeight = 4096;
    BmpBytes codes;
    for (int y = 0; y < kHeight; ++y) codes.insert(codes.end(), {1, 1, 0, 0});
    TempWorld world;
    world.Write("wide.bmp", MakeBmp(kWidth, kHeight, 8, {0, 0xFF0000}, codes, kBmpRle8));

    TBitmap tile, buffer;
    buffer.SetSize(640, 480);
    const auto started = std::chrono::steady_clock::now();
    for (int b = 0; b < 11; ++b)
        for (int a = 0; a < 11; ++a) {
            tile.LoadFromFile("wide.bmp");
            buffer.Canvas().Draw(64 * a, 64 * b + 64 - tile.Height(), tile);
        }
    // Some milliseconds, some tens under the sanitizers.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));

    // The last row's cells cover the buffer, each from its left edge: red there, black beyond.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) ASSERT_EQ(buffer.Scanline(y)[x], x % 64 == 0 ? 0xFF0000u : 0u) << x << "," << y;
    // The picture decoded whole is the same.
    ASSERT_EQ(tile.Width(), kWidth);
    for (const int y : {0, 1, kHeight / 2, kHeight - 1})
        for (const int x : {0, 1, 63, 64, kWidth - 1})
            ASSERT_EQ(tile.Scanline(y)[x], x == 0 ? 0xFF0000u : 0u) << x << "," << y;
}

}  // namespace
