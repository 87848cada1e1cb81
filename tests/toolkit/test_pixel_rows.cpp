// The row kernels of every instruction set this processor has, scalar included, against the
// pixels taken one at a time: every width up to a few blocks past the widest (0 to 67), at
// source and destination addresses off every alignment. Each source row ends where its
// allocation does and the first starts where it does, so that a sanitized build catches a
// read outside it; the destination has guard pixels on both sides, which must stay as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "toolkit/pictures/pixel_rows.h"

using namespace toolkit;  // the toolkit's helpers under test

namespace {

constexpr int kMaxWidth = 67;
constexpr int kGuard = 9;  // pixels on each side of a destination row
constexpr std::uint32_t kGuardValue = 0xDEADBEEF;

std::vector<std::uint8_t> RandomBytes(std::size_t count, std::mt19937& random) {
    std::vector<std::uint8_t> bytes(count);
    for (auto& b : bytes) b = std::uint8_t(random());
    return bytes;
}

// What a kernel writes to dst (count pixels, its guards around) from the source row's bytes.
using Run = std::function<void(const TRowKernels&, const std::uint8_t* src, std::uint32_t* dst, int count)>;
// The pixel a kernel gives from a pixel's source bytes and dst's pixel before.
using OnePixel = std::function<std::uint32_t(const std::uint8_t* src, std::uint32_t before)>;

struct KernelCase {
    const char* name;
    int bytesPerPixel;
    Run run;
    OnePixel expected;
};

const std::uint32_t* TestPalette() {
    static const std::vector<std::uint32_t> palette = [] {
        std::mt19937 random(7);
        std::vector<std::uint32_t> p(256);
        for (auto& entry : p) entry = std::uint32_t(random());  // top bytes too: copied as they are
        return p;
    }();
    return palette.data();
}

// Pixels equal to the key are about one in three, the rest random, so runs of both occur.
constexpr std::uint32_t kKey = 0x00FF00FF;
std::uint32_t KeyedPixel(const std::uint8_t* src) {
    std::uint32_t v;
    std::memcpy(&v, src, 4);
    return v % 3 == 0 ? kKey : v;
}

const KernelCase kKernels[] = {
    {"From24", 3, [](const TRowKernels& k, const std::uint8_t* s, std::uint32_t* d, int n) { k.From24(s, d, n); },
     [](const std::uint8_t* s, std::uint32_t) { return std::uint32_t(s[0] | s[1] << 8 | s[2] << 16); }},
    {"From32", 4, [](const TRowKernels& k, const std::uint8_t* s, std::uint32_t* d, int n) { k.From32(s, d, n); },
     [](const std::uint8_t* s, std::uint32_t) { return std::uint32_t(s[0] | s[1] << 8 | s[2] << 16); }},
    {"FromIndexes", 1,
     [](const TRowKernels& k, const std::uint8_t* s, std::uint32_t* d, int n) {
         k.FromIndexes(s, d, n, TestPalette());
     },
     [](const std::uint8_t* s, std::uint32_t) { return TestPalette()[*s]; }},
    // The source row's bytes made into pixels, a third of them the key, copied from their own buffer.
    {"CopyExceptKey", 4,
     [](const TRowKernels& k, const std::uint8_t* s, std::uint32_t* d, int n) {
         std::vector<std::uint32_t> pixels(static_cast<std::size_t>(n));
         for (int i = 0; i < n; ++i) pixels[std::size_t(i)] = KeyedPixel(s + 4 * i);
         k.CopyExceptKey(pixels.data(), d, n, kKey);
     },
     [](const std::uint8_t* s, std::uint32_t before) {
         const std::uint32_t p = KeyedPixel(s);
         return p == kKey ? before : p;
     }},
};

std::string Describe(TRowIsa isa, const KernelCase& kernel, int width, int srcOffset, int dstOffset) {
    return std::string(RowIsaName(isa)) + " " + kernel.name + ", width " + std::to_string(width) + ", source " +
           std::to_string(srcOffset) + " bytes in, destination " + std::to_string(dstOffset) + " pixels in";
}

TEST(PixelRows, EveryKernelGivesThePixelsOneAtATimeGive) {
    const std::vector<TRowIsa> isas = SupportedRowIsas();
    ASSERT_EQ(isas.front(), TRowIsa::Scalar);
    std::mt19937 random(1);
    for (const TRowIsa isa : isas) {
        const TRowKernels& kernels = RowKernelsFor(isa);
        for (const KernelCase& kernel : kKernels)
            for (int width = 0; width <= kMaxWidth; ++width)
                for (int srcOffset = 0; srcOffset < 8; ++srcOffset)
                    for (int dstOffset = 0; dstOffset < 8; ++dstOffset) {
                        // The row at the end of its allocation, srcOffset bytes after its start.
                        const std::size_t rowBytes = std::size_t(width) * std::size_t(kernel.bytesPerPixel);
                        const std::vector<std::uint8_t> src = RandomBytes(std::size_t(srcOffset) + rowBytes, random);
                        const std::uint8_t* row = src.data() + srcOffset;
                        std::vector<std::uint32_t> dst(std::size_t(kGuard + dstOffset + width + kGuard), kGuardValue);
                        std::uint32_t* out = dst.data() + kGuard + dstOffset;
                        for (int i = 0; i < width; ++i) out[i] = std::uint32_t(random());
                        const std::vector<std::uint32_t> before = dst;
                        kernel.run(kernels, row, out, width);
                        for (int i = 0; i < int(dst.size()); ++i) {
                            const int x = i - kGuard - dstOffset;  // the pixel in the row
                            const std::uint32_t expected =
                                x >= 0 && x < width
                                    ? kernel.expected(row + std::size_t(x) * std::size_t(kernel.bytesPerPixel),
                                                      before[std::size_t(i)])
                                    : before[std::size_t(i)];
                            ASSERT_EQ(dst[std::size_t(i)], expected)
                                << Describe(isa, kernel, width, srcOffset, dstOffset) << ", at " << x;
                        }
                    }
    }
}

// A bitmap drawn onto itself: the rows overlap, and each pixel is taken as one at a time takes
// it, from a source that the earlier pixels may have changed.
TEST(PixelRows, CopyExceptKeyOnOverlappingRowsTakesThePixelsInTurn) {
    std::mt19937 random(2);
    for (const TRowIsa isa : SupportedRowIsas())
        for (const int width : {5, 16, 33, 67})
            for (int shift = -9; shift <= 9; ++shift) {
                std::vector<std::uint32_t> pixels(std::size_t(width + 20));
                for (auto& p : pixels) p = random() % 3 == 0 ? kKey : std::uint32_t(random());
                std::vector<std::uint32_t> expected = pixels;
                const std::size_t from = 10, to = std::size_t(10 + shift);
                for (std::size_t i = 0; i < std::size_t(width); ++i)
                    if (expected[from + i] != kKey) expected[to + i] = expected[from + i];
                RowKernelsFor(isa).CopyExceptKey(pixels.data() + from, pixels.data() + to, width, kKey);
                ASSERT_EQ(pixels, expected) << RowIsaName(isa) << ", width " << width << ", shift " << shift;
            }
}

}  // namespace
