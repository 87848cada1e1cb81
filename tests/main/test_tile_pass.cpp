// The tile pass read as one batch: what it draws is what drawing each cell in turn from its
// own file draws, on the batched and on the synchronous path, a failure included.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "main/main.h"
#include "testing/bmp_builder.h"
#include "testing/cell_pictures.h"
#include "testing/temp_world.h"
#include "testing/test_system.h"
#include "toolkit/files/batch_read.h"

using namespace test_support;

namespace {

constexpr std::uint32_t kEarlier = 0x123456;  // what an earlier frame left in the buffer

// Sets the variable that forces the synchronous path for as long as the object lives.
class ReadPath {
public:
    explicit ReadPath(bool synchronous) {
        if (const char* before = std::getenv(kVariable)) saved_ = before;
        ::setenv(kVariable, synchronous ? "1" : "0", 1);
    }
    ~ReadPath() {
        if (saved_)
            ::setenv(kVariable, saved_->c_str(), 1);
        else
            ::unsetenv(kVariable);
    }
    ReadPath(const ReadPath&) = delete;
    ReadPath& operator=(const ReadPath&) = delete;

private:
    static constexpr const char* kVariable = toolkit::TBatchReader::kSynchronousVariable;
    std::optional<std::string> saved_;
};

class TilePassTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        world.CopyFrom(std::filesystem::path(QUARNBY_SOURCE_DIR) / "world");
        app.CreateForm(Form1);
        ASSERT_TRUE(system.boxes.empty()) << system.boxes[0].text;
        if (!GetParam() && !Form1->TilePass.CanBatch()) GTEST_SKIP() << "io_uring is not available here";
        EXPECT_EQ(Form1->TilePass.CanBatch(), !GetParam());
    }

    // Paints the bitmap as an earlier frame might have left it; the brush goes back to what
    // it was, so that a pass that wrongly filled the buffer with it would show.
    void PaintAsAnEarlierFrame(TBitmap& bitmap) {
        TBrush& brush = bitmap.Canvas().Brush;
        const TColor before = std::exchange(brush.Color, kEarlier);
        bitmap.Canvas().FillRect({0, 0, bitmap.Width(), bitmap.Height()});
        brush.Color = before;
    }

    // The buffer as drawing the cells from (column, row) on, each loaded from its file on its
    // own, would leave it; only the first `cells` cells are drawn.
    void Expected(TBitmap& target, int firstColumn, int firstRow, int cells = kMapSize * kMapSize) {
        target.SetSize(640, 480);
        PaintAsAnEarlierFrame(target);
        TBitmap tile;
        for (int row = firstRow, b = 0; row < kMapSize; ++row, ++b)
            for (int column = firstColumn, a = 0; column < kMapSize; ++column, ++a) {
                if (cells-- == 0) return;
                tile.LoadFromFile("graphic/" + Form1->Map[column][row].Pictures[0].Str());
                DrawTile(target.Canvas(), kTileSize * a, kTileSize * b + kTileSize, tile);
            }
    }

    // The first pixel where the buffer differs from expected, or "" when none does.
    std::string Difference(TBitmap& expected) { return FirstDifference(*Form1->Buffer, expected); }

    void Frame(int column, int row) {
        PaintAsAnEarlierFrame(*Form1->Buffer);
        Form1->DrawMap(column, row);
    }

    // A picture of its own in every cell: sizes from 1 pixel to several cells, some empty.
    void DistinctPictures(int maxSide, unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> side(1, maxSide);
        for (int column = 0; column < kMapSize; ++column)
            for (int row = 0; row < kMapSize; ++row) {
                const std::string name = "cell" + std::to_string(column) + "_" + std::to_string(row) + ".bmp";
                const auto colour = std::uint32_t(random() & 0xFFFFFF);
                if (random() % 16 == 0)
                    world.Write("graphic/" + name, std::string());
                else
                    world.Write("graphic/" + name, MakeBmp24(side(random), side(random), [&](int x, int y) {
                                    return colour ^ std::uint32_t(x * 0x010203 + y * 0x030201);
                                }));
                Form1->Map[column][row].Pictures[0] = name;
            }
    }

    ReadPath path{GetParam()};
    TempWorld world;
    TestSystem system;
    TApplication app{system, "Quarnby"};
};

// The sample world holds 4-bit, 8-bit, RLE and 24-bit pictures, some taller than a cell.
TEST_P(TilePassTest, DrawsWhatDrawingEachCellInTurnDraws) {
    TBitmap expected;
    for (const auto& [column, row] : {std::pair{0, 0}, {3, 2}, {10, 0}, {0, 10}, {10, 10}}) {
        SCOPED_TRACE("sample world from " + std::to_string(column) + "," + std::to_string(row));
        Frame(column, row);
        Expected(expected, column, row);
        EXPECT_EQ(Difference(expected), "");
    }
    DistinctPictures(200, 1);  // the larger ones read in part, what is read following each file
    for (const auto& [column, row] : {std::pair{0, 0}, {4, 5}, {5, 5}, {5, 6}, {4, 5}}) {
        SCOPED_TRACE("pictures of every size from " + std::to_string(column) + "," + std::to_string(row));
        Frame(column, row);
        Expected(expected, column, row);
        EXPECT_EQ(Difference(expected), "");
    }
    EXPECT_TRUE(system.boxes.empty());
}

// 121 pictures of about 190 KiB do not fit one window: read whole (the plain path) they are
// read in several batches, and the cells on both sides of a batch's end are drawn as the
// others are; through io_uring they are read in part, all at once.
TEST_P(TilePassTest, PicturesMoreThanOneWindowHoldsAreReadInTurns) {
    DistinctPictures(256, 2);
    for (int column = 0; column < kMapSize; ++column)
        for (int row = 0; row < kMapSize; ++row)
            if ((column + row) % 3 != 0)
                world.Write("graphic/" + Form1->Map[column][row].Pictures[0].Str(),
                            SolidBmp24(256, 256, std::uint32_t(column * 0x1100 + row * 0x11)));
    TBitmap expected;
    Frame(0, 0);
    Expected(expected, 0, 0);
    EXPECT_EQ(Difference(expected), "");
    EXPECT_TRUE(system.boxes.empty());
}

TEST_P(TilePassTest, AFailureAtACellDrawsTheCellsBeforeItAndShowsOneMessage) {
    for (const int failing : {0, 1, 37, 60, 120}) {
        SCOPED_TRACE("failing cell " + std::to_string(failing));
        TestSystem s;
        TApplication a(s, "Quarnby");
        a.CreateForm(Form1);
        DistinctPictures(150, unsigned(failing));
        world.Remove("graphic/" + Form1->Map[failing % kMapSize][failing / kMapSize].Pictures[0].Str());
        TBitmap expected;
        Expected(expected, 0, 0, failing);
        Form1->KnightX = 5000;  // out of sight
        PaintAsAnEarlierFrame(*Form1->Buffer);
        Form1->DXTimerTimer(nullptr, 1);
        ASSERT_EQ(s.boxes.size(), 1u);
        EXPECT_EQ(s.boxes[0].text, "Fel i programet!");
        EXPECT_TRUE(a.Terminated());
        EXPECT_EQ(Difference(expected), "");
    }
}

TEST_P(TilePassTest, APictureRewrittenOrReplacedBetweenFramesShowsInTheNext) {
    // In the bottom row, drawn alone at the buffer's top: nothing else covers them.
    Form1->Map[0][10].Pictures[0] = "in_place.bmp";
    Form1->Map[1][10].Pictures[0] = "renamed.bmp";
    world.Write("graphic/in_place.bmp", SolidBmp24(64, 64, 0xFF0000));
    world.Write("graphic/renamed.bmp", SolidBmp24(64, 64, 0x00FF00));
    Frame(0, 10);
    EXPECT_EQ(Form1->Buffer->Scanline(10)[10], 0xFF0000u);
    EXPECT_EQ(Form1->Buffer->Scanline(10)[74], 0x00FF00u);
    {
        std::ofstream rewrite(world.Path() / "graphic/in_place.bmp", std::ios::binary | std::ios::in);
        const auto bytes = SolidBmp24(64, 64, 0x0000FF);
        rewrite.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    world.Write("graphic/next.bmp", SolidBmp24(64, 32, 0xFFFF00));
    std::filesystem::rename(world.Path() / "graphic/next.bmp", world.Path() / "graphic/renamed.bmp");
    Frame(0, 10);
    EXPECT_EQ(Form1->Buffer->Scanline(10)[10], 0x0000FFu);
    EXPECT_EQ(Form1->Buffer->Scanline(10)[74], kEarlier);  // the new picture is 32 pixels tall
    EXPECT_EQ(Form1->Buffer->Scanline(40)[74], 0xFFFF00u);
    EXPECT_TRUE(system.boxes.empty());
}

// A large plain picture is read in part: its headers and the rows left to draw, which the
// next pass reads again in the same chain, and rows it lacks then in one more batch with
// its headers again. Every way its bytes can come out so draws what reading it whole draws.
TEST_P(TilePassTest, APictureReadInPartDrawsWhatReadingItWholeDraws) {
    constexpr int kSide = 256, kStride = kSide * 3, kOffset = 54;
    constexpr int kColumn = 4, kRow = 5, kCell = kRow * kMapSize + kColumn;  // shows its top quarter
    const auto picture = [](int width, std::uint32_t seed) {
        return MakeBmp24(width, kSide,
                         [seed](int x, int y) { return seed ^ std::uint32_t(x * 0x010203 + y * 0x030201); });
    };
    const auto cut = [](std::size_t size) {
        return [size](const std::filesystem::path& file) { std::filesystem::resize_file(file, size); };
    };
    using Change = std::function<void(const std::filesystem::path&)>;
    struct Case {
        const char* name;
        Change before;  // to the picture before the first frame
        bool showMore;  // before the second frame the later cells shrink, so that more rows show
        Change change;  // before the second frame
        bool fails;     // the second frame fails at the picture's cell
    };
    const std::size_t inTopRows = kOffset + std::size_t(kStride) * 230 + 100;  // file rows run bottom-up
    const std::size_t inLowRows = kOffset + std::size_t(kStride) * 100 + 7;
    const Case cases[] = {
        {"cut inside the rows it shows", cut(inTopRows), false, nullptr, false},
        {"cut inside the rows it shows between frames", nullptr, false, cut(inTopRows), false},
        {"cut before the rows it shows between frames", nullptr, false, cut(inLowRows), false},
        {"grown between frames, more rows shown", nullptr, true,
         [](const std::filesystem::path& file) {
             std::ofstream(file, std::ios::binary | std::ios::app) << std::string(5000, 'x');
         },
         false},
        {"pixel offset past the end",
         [](const std::filesystem::path& file) {
             std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
             f.seekp(10);
             f.write("\x00\x00\x08\x00", 4);  // 512 KiB
         },
         true, nullptr, false},
        {"shrunk inside the rows between frames, more rows shown", nullptr, true, cut(inLowRows), false},
        {"shrunk into its headers between frames, more rows shown", nullptr, true, cut(30), true},
        {"rewritten narrower between frames, more rows shown", nullptr, true,
         [&](const std::filesystem::path& file) {
             const auto bytes = picture(200, 0x445566);
             std::ofstream(file, std::ios::binary | std::ios::trunc)
                 .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
         },
         false},
    };
    const std::filesystem::path file = world.Path() / "graphic/part.bmp";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSystem s;  // a game of its own, whose pass holds nothing of the cases before
        TApplication a(s, "Quarnby");
        a.CreateForm(Form1);
        world.Write("graphic/big.bmp", picture(kSide, 0x102030));
        world.Write("graphic/part.bmp", picture(kSide, 0x908070));
        world.Write("graphic/small.bmp", SolidBmp24(64, 64, 0x00FF00));
        for (int column = 0; column < kMapSize; ++column)
            for (int row = 0; row < kMapSize; ++row) Form1->Map[column][row].Pictures[0] = "big.bmp";
        Form1->Map[kColumn][kRow].Pictures[0] = "part.bmp";
        if (c.before) c.before(file);
        TBitmap expected;
        Frame(0, 0);
        Expected(expected, 0, 0);
        EXPECT_EQ(Difference(expected), "") << "first frame";
        if (c.showMore)
            for (int cell = kCell + 1; cell < kMapSize * kMapSize; ++cell)
                Form1->Map[cell % kMapSize][cell / kMapSize].Pictures[0] = "small.bmp";
        if (c.change) c.change(file);
        Frame(0, 0);
        Expected(expected, 0, 0, c.fails ? kCell : kMapSize * kMapSize);
        EXPECT_EQ(Difference(expected), "") << "second frame";
        EXPECT_EQ(s.boxes.size(), c.fails ? 1u : 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, TilePassTest, ::testing::Values(false, true),
                         [](const auto& path) { return path.param ? "Synchronous" : "Batched"; });

}  // namespace
