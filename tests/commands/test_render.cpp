// The picture of the whole map: the game's own frames put together, the tile pass's rules at
// the map's edges, a failing cell marked, and the picture committed for the README.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/render.h"
#include "main/main.h"
#include "png/png_file.h"
#include "testing/bmp_builder.h"
#include "testing/headless_game.h"

using namespace test_support;

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kGround = 0x30A030;  // the small world's picture in every cell

void CopySampleWorld(const TempWorld& world) { world.CopyFrom(fs::path(QUARNBY_SOURCE_DIR) / "world"); }

std::uint32_t At(TBitmap& picture, int x, int y) { return picture.Scanline(y)[x]; }

// The game's frames at scroll positions that together show every map pixel, each drawn by
// the tile pass into a white buffer: where they show a map pixel, the picture holds the same.
TEST(RenderTest, TheSampleWorldIsTheGamesOwnFramesPutTogether) {
    HeadlessGame game;
    CopySampleWorld(game.world);
    game.Start();
    ASSERT_TRUE(game.Good());
    TBitmap picture;
    std::ostringstream err;
    ASSERT_EQ(commands::DrawWorldMap(picture, err), 0) << err.str();
    EXPECT_EQ(err.str(), "");
    ASSERT_EQ(picture.Width(), commands::kMapPixels);
    ASSERT_EQ(picture.Height(), commands::kMapPixels);

    std::vector<bool> shown(std::size_t(commands::kMapPixels) * commands::kMapPixels);
    for (const auto& [scrollX, scrollY] : {std::pair{0, 0}, {1, 0}, {0, 4}, {1, 4}}) {
        TBitmap& buffer = *Form1->Buffer;
        buffer.Canvas().Brush.Color = clWhite;
        buffer.Canvas().FillRect({0, 0, buffer.Width(), buffer.Height()});
        Form1->DrawMap(scrollX, scrollY);
        ASSERT_TRUE(game.Good());
        int differ = 0;
        for (int y = 0; y < buffer.Height(); ++y) {
            for (int x = 0; x < buffer.Width(); ++x) {
                const int mapX = x + kTileSize * scrollX, mapY = y + kTileSize * scrollY;
                if (mapX >= commands::kMapPixels || mapY >= commands::kMapPixels) continue;
                shown[std::size_t(mapY) * commands::kMapPixels + std::size_t(mapX)] = true;
                differ += At(buffer, x, y) != At(picture, mapX, mapY);
            }
        }
        EXPECT_EQ(differ, 0) << "at scroll " << scrollX << ", " << scrollY;
    }
    EXPECT_EQ(std::count(shown.begin(), shown.end(), false), 0);
}

TEST(RenderTest, TheCommittedPictureIsWhatTheCommandMakes) {
    const pngio::TPngImage committed = pngio::ReadPng(QUARNBY_SOURCE_DIR "/docs/world-map.png");
    TempWorld world;
    CopySampleWorld(world);
    std::ostringstream err;
    ASSERT_EQ(commands::RenderWorld("map.png", 1, err), 0) << err.str();
    const pngio::TPngImage made = pngio::ReadPng("map.png");
    EXPECT_EQ(made.Width, commands::kMapPixels);
    EXPECT_EQ(made.Height, commands::kMapPixels);
    EXPECT_TRUE(made.Pixels == committed.Pixels) << "make it anew: Quarnby --render world docs/world-map.png";
}

// Eleven rows of tile 0 but where a case puts tile 1.
void WriteWorld(const TempWorld& world, int column, int row, const std::string& picture) {
    world.Write("Item.db", CrLf({"Ground", "", "ground.bmp", "0", "", "", "Odd", "", picture, "1", "", ""}));
    std::vector<std::string> rows(kMapSize, "000 000 000 000 000 000 000 000 000 000 000");
    rows[std::size_t(row)].replace(std::size_t(4 * column), 3, "001");
    world.Write("World.map", CrLf(rows));
    world.Write("graphic/ground.bmp", SolidBmp24(64, 64, kGround));
}

// Every cell is the ground but cell (column, row), whose pixels are cell(x, y).
void ExpectCells(TBitmap& picture, int column, int row, const std::function<std::uint32_t(int, int)>& cell) {
    int differ = 0;
    for (int y = 0; y < commands::kMapPixels; ++y)
        for (int x = 0; x < commands::kMapPixels; ++x) {
            const bool odd = x / kTileSize == column && y / kTileSize == row;
            differ += At(picture, x, y) != (odd ? cell(x % kTileSize, y % kTileSize) : kGround);
        }
    EXPECT_EQ(differ, 0);
}

// One cell of the ground world holds an odd picture, or a missing one.
struct OddCell {
    std::string name;
    int column;
    int row;
    std::function<void(const TempWorld&)> picture;  // writes graphic/odd.bmp, or nothing
    std::function<std::uint32_t(int, int)> drawn;    // the cell's pixels in the map picture; none: hatched
    int status;
    std::string err;
};

void PrintTo(const OddCell& odd, std::ostream* out) { *out << odd.name; }

std::vector<OddCell> OddCells() {
    return {
        // Its top third reaches above the map, and the map's edge cuts it.
        {"TallPictureInRowZeroIsCutAtTheTop", 3, 0,
         [](const TempWorld& w) {
             w.Write("graphic/odd.bmp", MakeBmp24(64, 96, [](int, int y) { return y < 32 ? 0xFF0000u : 0x0000FFu; }));
         },
         [](int, int) { return 0x0000FFu; }, 0, ""},
        {"WidePictureInColumnTenIsCutAtTheRight", 10, 5,
         [](const TempWorld& w) {
             w.Write("graphic/odd.bmp", MakeBmp24(96, 64, [](int x, int) { return x < 64 ? 0xFFFF00u : 0xFF0000u; }));
         },
         [](int, int) { return 0xFFFF00u; }, 0, ""},
        {"MissingPictureIsHatchedAndReported", 4, 6, [](const TempWorld&) {},
         nullptr, 1,
         "World.map:7:17: error: cell (4, 6): Cannot open file graphic\\odd.bmp: the tile pass fails with "
         "\"Fel i programet!\"\n"},
    };
}

class RenderCellTest : public ::testing::TestWithParam<OddCell> {};

TEST_P(RenderCellTest, TheCellIsDrawnByTheRulesAndEveryOtherIsTheGround) {
    const OddCell& odd = GetParam();
    TempWorld world;
    WriteWorld(world, odd.column, odd.row, "odd.bmp");
    odd.picture(world);
    TBitmap picture;
    std::ostringstream err;
    EXPECT_EQ(commands::DrawWorldMap(picture, err), odd.status);
    EXPECT_EQ(err.str(), odd.err);
    if (odd.drawn) return ExpectCells(picture, odd.column, odd.row, odd.drawn);
    // Stripes of the two hatching colours over the whole cell; every other cell the ground.
    std::set<std::uint32_t> colours;
    ExpectCells(picture, odd.column, odd.row, [&](int x, int y) {
        const std::uint32_t pixel = At(picture, kTileSize * odd.column + x, kTileSize * odd.row + y);
        colours.insert(pixel);
        return pixel;
    });
    EXPECT_EQ(colours, (std::set<std::uint32_t>{commands::kHatchColour, commands::kHatchGround}));
}

INSTANTIATE_TEST_SUITE_P(OddCells, RenderCellTest, ::testing::ValuesIn(OddCells()),
                         [](const ::testing::TestParamInfo<OddCell>& param) { return param.param.name; });

TEST(RenderTest, NothingIsWrittenWhenItemDbFails) {
    TempWorld world;
    WriteWorld(world, 0, 0, "ground.bmp");
    world.Write("Item.db", CrLf({"Ground", "", "ground.bmp", "zero", "", ""}));
    std::ostringstream err;
    EXPECT_EQ(commands::RenderWorld("map.png", 1, err), 1);
    EXPECT_EQ(err.str(), "Item.db:4:1: error: 'zero' is not a valid integer value\n");
    EXPECT_FALSE(fs::exists("map.png"));
}

TEST(RenderTest, ScaleDrawsEachPixelAsASharpSquare) {
    TempWorld world;
    WriteWorld(world, 2, 1, "tall.bmp");
    world.Write("graphic/tall.bmp", MakeBmp24(64, 96, [](int x, int y) { return std::uint32_t(x * 0x10101 + y); }));
    TBitmap picture;
    std::ostringstream err;
    ASSERT_EQ(commands::DrawWorldMap(picture, err), 0);
    for (const int scale : {1, 3, 8}) {
        ASSERT_EQ(commands::RenderWorld("map.png", scale, err), 0);
        const pngio::TPngImage made = pngio::ReadPng("map.png");
        ASSERT_EQ(made.Width, commands::kMapPixels * scale);
        ASSERT_EQ(made.Height, commands::kMapPixels * scale);
        int differ = 0;
        for (int y = 0; y < made.Height; ++y)
            for (int x = 0; x < made.Width; ++x)
                differ += made.Pixels[std::size_t(y) * std::size_t(made.Width) + std::size_t(x)] !=
                          At(picture, x / scale, y / scale);
        EXPECT_EQ(differ, 0) << "scale " << scale;
    }
}

}  // namespace
