// The BMP reader against BMP Suite (good, questionable and bad files with reference pixels)
// and against small files made here for the error and edge cases.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "testing/bmp_builder.h"
#include "testing/temp_world.h"
#include "toolkit/files/exceptions.h"
#include "toolkit/pictures/bmp.h"

using namespace test_support;
using namespace toolkit;  // the toolkit's helpers under test

namespace {

using ByteVector = std::vector<std::uint8_t>;

const std::string kSuite = std::string(QUARNBY_TEST_DATA) + "/bmpsuite/";
const std::string kReadError = "Stream read error";
const std::string kNotValid = "Bitmap image is not valid";

ByteVector ReadAll(const std::string& path) {
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << "missing " << path;
    return FileBytes(path);
}

// A binary PPM (P6, maxval 255) as 0x00RRGGBB pixels.
TImage ReadPpm(const std::string& name) {
    const ByteVector bytes = ReadAll(kSuite + "ref/" + name + ".ppm");
    TImage image;
    std::string text(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 32));
    int maxValue = 0, headerLength = 0;
    if (std::sscanf(text.c_str(), "P6 %d %d %d%n", &image.Width, &image.Height, &maxValue, &headerLength) != 3) {
        ADD_FAILURE() << "bad reference " << name;
        return {};
    }
    const std::size_t start = std::size_t(headerLength) + 1, count = std::size_t(image.Width) * image.Height;
    if (bytes.size() < start + count * 3) {
        ADD_FAILURE() << "short reference " << name;
        return {};
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = &bytes[start + i * 3];
        image.Pixels.push_back(std::uint32_t{p[0]} << 16 | p[1] << 8 | p[2]);
    }
    return image;
}

// The error message DecodeBmp gives, or nothing when it decodes.
std::optional<std::string> Decode(const ByteVector& bytes, TImage& image) {
    try {
        DecodeBmp(bytes, image);
    } catch (const Exception& e) {
        return e.Message();
    }
    return std::nullopt;
}

int Channel(std::uint32_t pixel, int c) { return int(pixel >> (16 - 8 * c) & 0xFF); }

// Compares channel by channel. bits < 8: the values must agree at that precision, give or take
// `steps` steps; otherwise within `levels`. Returns the first disagreement, empty when none.
std::string Differences(const TImage& got, const TImage& want, std::array<int, 3> bits, int steps, int levels) {
    if (got.Width != want.Width || got.Height != want.Height)
        return "size " + std::to_string(got.Width) + "x" + std::to_string(got.Height);
    for (std::size_t i = 0; i < got.Pixels.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            const int a = Channel(got.Pixels[i], c), b = Channel(want.Pixels[i], c);
            const bool close = bits[c] < 8 ? std::abs((a >> (8 - bits[c])) - (b >> (8 - bits[c]))) <= steps
                                           : std::abs(a - b) <= levels;
            if (!close)
                return "pixel (" + std::to_string(i % got.Width) + ", " + std::to_string(i / got.Width) + ") channel " +
                       std::to_string(c) + ": " + std::to_string(a) + " vs " + std::to_string(b);
        }
    return {};
}

std::string Differences(const TImage& got, const TImage& want, int levels = 0) {
    return Differences(got, want, {8, 8, 8}, 0, levels);
}

template <class Case>
std::string CaseName(const testing::TestParamInfo<Case>& param) {
    std::string name = param.param.name;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

// ---- BMP Suite: good files ----

struct GoodCase {
    const char* name;
    int levels;  // 3 where channels have fewer than 8 bits
};

class BmpGood : public testing::TestWithParam<GoodCase> {};

TEST_P(BmpGood, MatchesReferenceAndCutsBehave) {
    const GoodCase& c = GetParam();
    const ByteVector bytes = ReadAll(kSuite + "g/" + c.name + ".bmp");
    const TImage want = ReadPpm(std::string("g-") + c.name);
    TImage image;
    ASSERT_EQ(Decode(bytes, image), std::nullopt);
    EXPECT_EQ(Differences(image, want, c.levels), "");
    EXPECT_EQ(image.Monochrome, std::string(c.name).starts_with("pal1"));

    // Cut before the pixel data: a read error; cut inside it: the header's size.
    const std::size_t pixelOffset = bytes[10] | bytes[11] << 8;
    for (std::size_t length = 1; length < pixelOffset; ++length)
        ASSERT_EQ(Decode(ByteVector(bytes.begin(), bytes.begin() + length), image), kReadError) << length;
    for (std::size_t length = pixelOffset; length < bytes.size(); length += 61) {
        ASSERT_EQ(Decode(ByteVector(bytes.begin(), bytes.begin() + length), image), std::nullopt) << length;
        ASSERT_EQ(image.Width, want.Width);
        ASSERT_EQ(image.Height, want.Height);
    }
}

INSTANTIATE_TEST_SUITE_P(Suite, BmpGood,
                         testing::Values(GoodCase{"pal1", 0}, GoodCase{"pal1bg", 0}, GoodCase{"pal1wb", 0},
                                         GoodCase{"pal4", 0}, GoodCase{"pal4gs", 0}, GoodCase{"pal4rle", 0},
                                         GoodCase{"pal8-0", 0}, GoodCase{"pal8", 0}, GoodCase{"pal8gs", 0},
                                         GoodCase{"pal8nonsquare", 0}, GoodCase{"pal8os2", 0}, GoodCase{"pal8rle", 0},
                                         GoodCase{"pal8topdown", 0}, GoodCase{"pal8v4", 0}, GoodCase{"pal8v5", 0},
                                         GoodCase{"pal8w124", 0}, GoodCase{"pal8w125", 0}, GoodCase{"pal8w126", 0},
                                         GoodCase{"rgb16-565", 3}, GoodCase{"rgb16-565pal", 3}, GoodCase{"rgb16", 3},
                                         GoodCase{"rgb16bfdef", 3}, GoodCase{"rgb24", 0}, GoodCase{"rgb24pal", 0},
                                         GoodCase{"rgb32", 0}, GoodCase{"rgb32bf", 0}, GoodCase{"rgb32bfdef", 0}),
                         CaseName<GoodCase>);

// ---- BMP Suite: questionable files ----

enum class Expect {
    Refused,    // "Bitmap image is not valid"
    Same,       // equal to the reference
    Precision,  // equal at the file's channel precision (the reference widens channels its own way)
    Skipped,    // equal to the reference except pixels the file skips, which are black
    Read,       // decodes; no reference to compare with
};

struct QuestionableCase {
    const char* name;
    Expect expect;
    const char* reference = nullptr;  // ref/ name without ".ppm"
    std::array<int, 3> bits{8, 8, 8};
    int steps = 0;
};

class BmpQuestionable : public testing::TestWithParam<QuestionableCase> {};

TEST_P(BmpQuestionable, ReadOrRefused) {
    const QuestionableCase& c = GetParam();
    TImage image;
    const auto error = Decode(ReadAll(kSuite + "q/" + c.name + ".bmp"), image);
    if (c.expect == Expect::Refused) {
        EXPECT_EQ(error, kNotValid);
        return;
    }
    ASSERT_EQ(error, std::nullopt);
    EXPECT_EQ(image.Width, 127);
    EXPECT_EQ(image.Height, 64);
    if (c.expect == Expect::Read) return;
    const TImage want = ReadPpm(c.reference);
    if (c.expect == Expect::Skipped) {
        ASSERT_EQ(image.Pixels.size(), want.Pixels.size());
        std::size_t same = 0;
        for (std::size_t i = 0; i < want.Pixels.size(); ++i) {
            same += image.Pixels[i] == want.Pixels[i];
            ASSERT_TRUE(image.Pixels[i] == want.Pixels[i] || image.Pixels[i] == 0) << "pixel " << i;
        }
        EXPECT_GT(same, want.Pixels.size() * 3 / 4);
        return;
    }
    EXPECT_EQ(Differences(image, want, c.bits, c.steps, c.expect == Expect::Same ? 0 : 3), "");
}

using E = Expect;
INSTANTIATE_TEST_SUITE_P(
    Suite, BmpQuestionable,
    testing::Values(
        QuestionableCase{"pal1huffmsb", E::Refused},      // OS/2 Huffman
        QuestionableCase{"pal1p1", E::Same, "q-pal1p1"},  // index 1 is past the table: black
        QuestionableCase{"pal2", E::Read}, QuestionableCase{"pal2color", E::Read},
        QuestionableCase{"pal4rlecut", E::Skipped, "g-pal4"},
        QuestionableCase{"pal4rletrns", E::Skipped, "q-pal4rletrns"},
        QuestionableCase{"pal8offs", E::Same, "q-pal8offs"}, QuestionableCase{"pal8os2-hs", E::Same, "g-pal8"},
        QuestionableCase{"pal8os2-sz", E::Same, "g-pal8"}, QuestionableCase{"pal8os2sp", E::Same, "q-pal8os2sp"},
        QuestionableCase{"pal8os2v2-16", E::Same, "q-pal8os2v2-16"},
        QuestionableCase{"pal8os2v2-40sz", E::Same, "g-pal8"}, QuestionableCase{"pal8os2v2-sz", E::Same, "g-pal8"},
        QuestionableCase{"pal8os2v2", E::Same, "g-pal8"},  // its own reference took OS/2 fields as masks
        QuestionableCase{"pal8oversizepal", E::Same, "g-pal8"}, QuestionableCase{"pal8rlecut", E::Skipped, "g-pal8"},
        QuestionableCase{"pal8rletrns", E::Skipped, "q-pal8rletrns"},
        QuestionableCase{"rgb16-231", E::Precision, "q-rgb16-231", {2, 3, 1}},
        QuestionableCase{"rgb16-3103", E::Precision, "q-rgb16-3103", {3, 10, 3}},
        QuestionableCase{"rgb16faketrns", E::Same, "q-rgb16faketrns"}, QuestionableCase{"rgb24jpeg", E::Refused},
        QuestionableCase{"rgb24largepal", E::Same, "q-rgb24largepal"}, QuestionableCase{"rgb24png", E::Refused},
        QuestionableCase{"rgb24rle24", E::Refused}, QuestionableCase{"rgb32-111110", E::Precision, "q-rgb32-111110"},
        QuestionableCase{"rgb32-7187", E::Precision, "q-rgb32-7187", {7, 18, 7}, 1},
        QuestionableCase{"rgb32-xbgr", E::Same, "q-rgb32-xbgr"},
        QuestionableCase{"rgb32fakealpha", E::Same, "q-rgb32fakealpha"},
        QuestionableCase{"rgb32h52", E::Same, "q-rgb32h52"},
        QuestionableCase{"rgba16-1924", E::Precision, "q-rgba16-1924", {1, 9, 2}},
        QuestionableCase{"rgba16-4444", E::Precision, "q-rgba16-4444", {4, 4, 4}},
        QuestionableCase{"rgba16-5551", E::Same, "q-rgba16-5551"}, QuestionableCase{"rgba32-1", E::Same, "q-rgba32-1"},
        QuestionableCase{"rgba32-1010102", E::Precision, "q-rgba32-1010102"},
        QuestionableCase{"rgba32-2", E::Same, "q-rgba32-2"},
        QuestionableCase{"rgba32-61754", E::Precision, "q-rgba32-61754", {6, 17, 5}, 1},
        QuestionableCase{"rgba32-81284", E::Precision, "q-rgba32-81284"},
        QuestionableCase{"rgba32abf", E::Same, "q-rgba32-1"},  // the same masks as alpha bit fields
        QuestionableCase{"rgba32h56", E::Same, "q-rgba32h56"}, QuestionableCase{"rgba64", E::Refused}),
    CaseName<QuestionableCase>);

// ---- BMP Suite: bad files ----

struct BadCase {
    const char* name;
    bool read;  // decodes at 127 x 64; otherwise refused as not valid
};

class BmpBad : public testing::TestWithParam<BadCase> {};

TEST_P(BmpBad, ReadOrRefusedWithoutHarm) {
    const BadCase& c = GetParam();
    TImage image;
    const auto error = Decode(ReadAll(kSuite + "b/" + c.name + ".bmp"), image);
    if (!c.read) {
        EXPECT_EQ(error, kNotValid);
        return;
    }
    ASSERT_EQ(error, std::nullopt);
    EXPECT_EQ(image.Width, 127);
    EXPECT_EQ(image.Height, 64);
}

INSTANTIATE_TEST_SUITE_P(Suite, BmpBad,
                         testing::Values(BadCase{"badbitcount", false}, BadCase{"badbitssize", true},
                                         BadCase{"baddens1", true}, BadCase{"baddens2", true},
                                         BadCase{"badfilesize", true}, BadCase{"badheadersize", false},
                                         BadCase{"badpalettesize", true},  // table limited by the pixel data offset
                                         BadCase{"badplanes", false}, BadCase{"badrle", false},
                                         BadCase{"badrle4", false}, BadCase{"badrle4bis", false},
                                         BadCase{"badrle4ter", false}, BadCase{"badrlebis", false},
                                         BadCase{"badrleter", false}, BadCase{"badwidth", false},
                                         BadCase{"pal8badindex", true},  // indexes past the table are black
                                         BadCase{"reallybig", false}, BadCase{"rgb16-880", true},
                                         BadCase{"rletopdown", false}, BadCase{"shortfile", true}),
                         CaseName<BadCase>);

// ---- Files made here ----

TEST(Bmp, EmptyFileIsEmptyPicture) {
    TImage image;
    DecodeBmp(MakeBmp(2, 1, 1, {0, 0xFFFFFF}, {0, 0, 0, 0}), image);
    ASSERT_TRUE(image.Monochrome);
    EXPECT_EQ(Decode({}, image), std::nullopt);
    EXPECT_EQ(image.Width, 0);
    EXPECT_EQ(image.Height, 0);
    EXPECT_TRUE(image.Pixels.empty());
    EXPECT_FALSE(image.Monochrome);
}

TEST(Bmp, EndInsideTheFileHeaderIsReadErrorAndABadHeaderFieldIsNotValid) {
    const ByteVector good = SolidBmp24(2, 2, 0x123456);
    TImage image;
    for (std::size_t length = 1; length <= 13; ++length)
        EXPECT_EQ(Decode(ByteVector(good.begin(), good.begin() + length), image), kReadError) << length;

    ByteVector signature = good;
    signature[1] = 'A';
    EXPECT_EQ(Decode(signature, image), kNotValid);
    for (const int planes : {0, 2}) {
        ByteVector bad = good;
        bad[26] = std::uint8_t(planes);
        EXPECT_EQ(Decode(bad, image), kNotValid);
    }
    ByteVector headerSize = good;
    headerSize[14] = 41;
    EXPECT_EQ(Decode(headerSize, image), kNotValid);
    ByteVector offsetInHeader = good;
    offsetInHeader[10] = 50;
    EXPECT_EQ(Decode(offsetInHeader, image), kNotValid);
    // The offset bounds the colour table, so it is checked before the table is read: a file
    // cut inside its table, or right behind the headers, is not valid rather than cut short.
    ByteVector paletteOffsetInHeader = MakeBmp(1, 1, 8, {0xFF0000, 0x00FF00, 0x0000FF}, {2, 0, 0, 0});
    paletteOffsetInHeader[10] = 50;
    for (const std::size_t length : {std::size_t{54}, std::size_t{60}, paletteOffsetInHeader.size()})
        EXPECT_EQ(Decode(ByteVector(paletteOffsetInHeader.begin(), paletteOffsetInHeader.begin() + length), image),
                  kNotValid)
            << length;
}

TEST(Bmp, EndInsideHeaderMasksOrColourTableIsReadError) {
    const ByteVector palette = MakeBmp(1, 1, 8, {0xFF0000, 0x00FF00, 0x0000FF}, {2, 0, 0, 0});
    const ByteVector masks = MakeBmp(1, 1, 16, {0xF800, 0x7E0, 0x1F}, {0xFF, 0xFF, 0, 0}, kBmpBitFields);
    TImage image;
    for (const std::size_t length : {20, 53})  // the info header
        EXPECT_EQ(Decode(ByteVector(palette.begin(), palette.begin() + length), image), kReadError);
    EXPECT_EQ(Decode(ByteVector(masks.begin(), masks.begin() + 60), image), kReadError);
    EXPECT_EQ(Decode(ByteVector(palette.begin(), palette.begin() + 62), image), kReadError);
    ASSERT_EQ(Decode(palette, image), std::nullopt);
    EXPECT_EQ(image.Pixels, std::vector<std::uint32_t>{0x0000FF});
    ASSERT_EQ(Decode(masks, image), std::nullopt);
    EXPECT_EQ(image.Pixels, std::vector<std::uint32_t>{0xFFFFFF});
}

TEST(Bmp, EndInsidePixelsKeepsSizeAndLeavesBlack) {
    // Bottom-up 3 x 3 white: rows of 12 bytes; the file keeps the bottom row and one pixel more.
    ByteVector bytes = SolidBmp24(3, 3, 0xFFFFFF);
    bytes.resize(54 + 12 + 4);
    TImage image;
    ASSERT_EQ(Decode(bytes, image), std::nullopt);
    const std::uint32_t W = 0xFFFFFF;
    EXPECT_EQ(image.Pixels, (std::vector<std::uint32_t>{0, 0, 0, W, 0, 0, W, W, W}));

    // RLE8 stopping after the first run of the bottom row.
    const ByteVector rle = MakeBmp(3, 2, 8, {0, 0x00FF00}, {2, 1, 0, 0}, kBmpRle8);
    ASSERT_EQ(Decode(ByteVector(rle.begin(), rle.end() - 2), image), std::nullopt);
    EXPECT_EQ(image.Pixels, (std::vector<std::uint32_t>{0, 0, 0, 0x00FF00, 0x00FF00, 0}));
}

TEST(Bmp, AbsurdSizesRefusedBeforeAllocation) {
    struct Size {
        int width, height;
    };
    for (const Size size :
         {Size{kMaxBmpSide + 1, 1}, Size{1, kMaxBmpSide + 1}, Size{1, -kMaxBmpSide - 1}, Size{8192, 8193}, Size{0, 1},
          Size{1, 0}, Size{-1, 1}, Size{1, INT_MIN}, Size{INT_MAX, INT_MAX}}) {
        TImage image;
        EXPECT_EQ(Decode(MakeBmp(size.width, size.height, 24, {}, {}), image), kNotValid)
            << size.width << " x " << size.height;
        EXPECT_EQ(image.Pixels.capacity(), 0u);
    }
    TImage image;  // at the limits: the pixels are missing, so black
    ASSERT_EQ(Decode(MakeBmp(kMaxBmpSide, -1, 24, {}, {}), image), std::nullopt);
    EXPECT_EQ(image.Width, kMaxBmpSide);
    EXPECT_EQ(image.Pixels.back(), 0u);
}

TEST(Bmp, PaletteDepths) {
    const std::uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, K = 0x000000;
    TImage image;
    // 1 bit: 10 pixels 1011000001; a table of two: Monochrome.
    ASSERT_EQ(Decode(MakeBmp(10, 1, 1, {R, B}, {0b10110000, 0b01000000, 0, 0}), image), std::nullopt);
    EXPECT_TRUE(image.Monochrome);
    EXPECT_EQ(image.Pixels, (std::vector<std::uint32_t>{B, R, B, B, R, R, R, R, R, B}));
    // 2 bits: indexes 0 1 2 3 2.
    ASSERT_EQ(Decode(MakeBmp(5, 1, 2, {R, G, B, K}, {0b00011011, 0b10000000, 0, 0}), image), std::nullopt);
    EXPECT_FALSE(image.Monochrome);
    EXPECT_EQ(image.Pixels, (std::vector<std::uint32_t>{R, G, B, K, B}));
    // 4 and 8 bits: indexes past a short table are black.
    ASSERT_EQ(Decode(MakeBmp(3, 1, 4, {R, G}, {0x10, 0x70, 0, 0}), image), std::nullopt);
    EXPECT_EQ(image.Pixels, (std::vector<std::uint32_t>{G, R, K}));
    ASSERT_EQ(Decode(MakeBmp(3, 1, 8, {R, G}, {1, 200, 0, 0}), image), std::nullopt);
    EXPECT_EQ(image.Pixels, (std::vector<std::uint32_t>{G, K, R}));
    // No colour table at all: refused.
    EXPECT_EQ(Decode(MakeBmp(1, 1, 8, {}, {0, 0, 0, 0}), image), kNotValid);
}

TEST(Bmp, BitFieldChannelsWidenToFullRange) {
    // 16 bits with red 2 bits, green 3 bits, blue 1 bit.
    TImage image;
    ASSERT_EQ(Decode(MakeBmp(4, 1, 16, {0x30, 0x0E, 0x01}, {0x3F, 0, 0x10, 0, 0x02, 0, 0x0C, 0}, kBmpBitFields), image),
              std::nullopt);
    EXPECT_EQ(image.Pixels, (std::vector<std::uint32_t>{0xFFFFFF, 0x550000, 0x002400, 0x00DB00}));
    EXPECT_EQ(Decode(MakeBmp(1, 1, 16, {0x0F0F, 0, 0}, {0, 0, 0, 0}, kBmpBitFields), image), kNotValid);  // gap in mask
}

TEST(Bmp, RleRunsMayNotLeaveTheirRow) {
    const std::vector<std::uint32_t> palette{0, 0xFFFFFF};
    TImage image;
    // End of line and delta skip pixels (black); end of bitmap ends the picture.
    ASSERT_EQ(Decode(MakeBmp(3, 3, 8, palette, {1, 1, 0, 0, 0, 2, 1, 1, 1, 1, 0, 1}, kBmpRle8), image), std::nullopt);
    const std::uint32_t W = 0xFFFFFF;
    EXPECT_EQ(image.Pixels, (std::vector<std::uint32_t>{0, W, 0, 0, 0, 0, W, 0, 0}));
    EXPECT_EQ(Decode(MakeBmp(3, 1, 8, palette, {4, 1, 0, 1}, kBmpRle8), image), kNotValid);
    EXPECT_EQ(Decode(MakeBmp(3, 1, 4, palette, {0, 4, 0x11, 0x11, 0, 1}, kBmpRle4), image), kNotValid);
    EXPECT_EQ(Decode(MakeBmp(3, 2, 8, palette, {0, 2, 4, 0, 0, 1}, kBmpRle8), image), kNotValid);
}

TEST(Bmp, ReusesPixelStorage) {
    TImage image;
    ASSERT_EQ(Decode(SolidBmp24(64, 96, 0x102030), image), std::nullopt);
    const std::uint32_t* storage = image.Pixels.data();
    ASSERT_EQ(Decode(SolidBmp24(64, 64, 0x102030), image), std::nullopt);
    EXPECT_EQ(image.Pixels.data(), storage);
    EXPECT_EQ(image.Pixels.size(), 64u * 64u);
}

// RLE codes that take the most bytes per pixel there is room for: each pixel but the last
// reached by a delta of one (4 bytes), each row ended by an end of line, the last pixel a run
// of one in white; or every pixel a run of one (2 bytes).
ByteVector LongestRle(int width, int height, std::uint32_t compression, bool deltas) {
    const std::uint8_t white = compression == 1 ? 1 : 0x11;
    ByteVector codes;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool last = y == height - 1 && x == width - 1;
            if (deltas && !last)
                codes.insert(codes.end(), {0, 2, 1, 0});
            else
                codes.insert(codes.end(), {1, std::uint8_t(last ? white : 0)});
        }
        if (y < height - 1) codes.insert(codes.end(), {0, 0});
    }
    codes.insert(codes.end(), {0, 1});
    return MakeBmp(width, height, compression == 1 ? 8 : 4, {0, 0xFFFFFF}, codes, compression);
}

// Where a plain picture's rows lie, told from the file's first bytes up to the pixels'
// offset: sides, order and row stride (whole 4-byte words) as the headers give them; nothing
// for RLE, for a file the reader refuses, or for bytes that end before the offset.
TEST(BmpPlainRows, TellsWhereTheRowsLieFromTheHeadersAlone) {
    struct Case {
        const char* file;
        std::size_t head;                                // bytes given; 0: the whole file
        std::optional<std::array<std::size_t, 5>> rows;  // offset, stride, width, height, top-down
    };
    const Case cases[] = {
        {"g/pal1.bmp", 0, {{62, 16, 127, 64, 0}}},        // 127 bits: 4 words
        {"g/rgb16-565.bmp", 0, {{66, 256, 127, 64, 0}}},  // 254 bytes, masks before the rows
        {"g/rgb24.bmp", 0, {{54, 384, 127, 64, 0}}},      // 381 bytes
        {"g/rgb32bf.bmp", 0, {{66, 508, 127, 64, 0}}},
        {"g/pal8w126.bmp", 0, {{1062, 128, 126, 63, 0}}},
        {"g/pal8topdown.bmp", 0, {{1062, 128, 127, 64, 1}}},
        {"g/pal8os2.bmp", 0, {{794, 128, 127, 64, 0}}},    // 12-byte header, 3-byte entries
        {"g/pal8os2.bmp", 794, {{794, 128, 127, 64, 0}}},  // the head ends at the offset
        {"g/pal8os2.bmp", 793, std::nullopt},              // one byte short of it
        {"g/pal8os2.bmp", 20, std::nullopt},
        {"g/pal4rle.bmp", 0, std::nullopt},
        {"g/pal8rle.bmp", 0, std::nullopt},
        {"b/badbitcount.bmp", 0, std::nullopt},
        {"b/badplanes.bmp", 0, std::nullopt},
        {"b/badheadersize.bmp", 0, std::nullopt},
        {"b/reallybig.bmp", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        const ByteVector bytes = ReadAll(kSuite + c.file);
        const std::size_t head = c.head == 0 ? bytes.size() : c.head;
        ASSERT_LE(head, bytes.size()) << c.file;
        const std::optional<TBmpRows> rows = BmpPlainRows(std::span(bytes).first(head));
        ASSERT_EQ(rows.has_value(), c.rows.has_value()) << c.file << " from " << head << " bytes";
        if (!rows) continue;
        const std::array<std::size_t, 5> got{rows->pixelOffset, rows->stride, std::size_t(rows->width),
                                             std::size_t(rows->height), std::size_t(rows->topDown)};
        EXPECT_EQ(got, *c.rows) << c.file << " from " << head << " bytes";
    }
}

// Past BmpBytesUsed a file's bytes make no difference: every BMP Suite file, the longest RLE
// codes and codes made longer still by deltas that move by nothing (their length given by
// the image size or by the file size only), each also padded with bytes that would be codes
// of RLE pictures that go on (end of line, runs of 255), decode cut there as they do whole,
// to the same pixels or the same error. A file's first bytes tell the same limit as the
// whole file, or that they are too few.
TEST(BmpBytesUsed, NothingPastItChangesWhatAFileDecodesTo) {
    std::vector<std::pair<std::string, ByteVector>> files;
    for (const char* folder : {"g", "q", "b"})
        for (const auto& entry : std::filesystem::directory_iterator(kSuite + folder))
            files.emplace_back(entry.path().filename().string(), ReadAll(entry.path().string()));
    for (const std::uint32_t compression : {1u, 2u})
        for (const bool deltas : {false, true})
            files.emplace_back("longest RLE" + std::to_string(compression) + (deltas ? " of deltas" : " of runs"),
                               LongestRle(13, 5, compression, deltas));
    files.emplace_back("idle deltas", IdleDeltasRle8(64, 64, 10'000));
    files.emplace_back("idle deltas, no image size", IdleDeltasRle8(64, 64, 10'000));
    std::fill_n(files.back().second.begin() + 34, 4, 0);
    ASSERT_GT(files.size(), 80u);
    for (const auto& [file, original] : files)
        for (const int pad : {-1, 0x00, 0xFF}) {
            ByteVector bytes = original;
            if (pad >= 0) bytes.resize(original.size() + 70000, std::uint8_t(pad));
            const std::string name = file + " padded with " + std::to_string(pad);
            const std::optional<std::size_t> used = BmpBytesUsed(bytes);
            ASSERT_TRUE(used) << name;
            for (std::size_t length = 0; length < std::min<std::size_t>(bytes.size(), 200); ++length) {
                const auto told = BmpBytesUsed(std::span(bytes).first(length));
                ASSERT_TRUE(!told || told == used) << name << " from " << length << " bytes";
            }
            ASSERT_TRUE(BmpBytesUsed(std::span(bytes).first(std::min<std::size_t>(bytes.size(), 14 + 124)))) << name;
            TImage whole, cut;
            const auto wholeError = Decode(bytes, whole);
            const ByteVector kept(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(*used, bytes.size())));
            EXPECT_EQ(Decode(kept, cut), wholeError) << name;
            EXPECT_TRUE(cut.Width == whole.Width && cut.Height == whole.Height && cut.Pixels == whole.Pixels) << name;
            if (file.starts_with("longest")) {
                EXPECT_EQ(whole.Pixels[std::size_t(whole.Width) - 1], 0xFFFFFFu) << name;  // the top row's last pixel
            }
            if (file.starts_with("idle")) {
                EXPECT_EQ(whole.Pixels.front(), kIdleTop) << name;
                EXPECT_EQ(whole.Pixels.back(), kIdleBottom) << name;
            }
        }
}

}  // namespace
