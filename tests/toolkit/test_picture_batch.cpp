// The picture batch: what it draws is what loading each cell's file in turn and drawing it
// draws, on both ways of reading, with files changed between its rounds, within its budget.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "testing/bmp_builder.h"
#include "testing/cell_pictures.h"
#include "testing/in_child_process.h"
#include "testing/sanitizers.h"
#include "testing/temp_world.h"
#include "toolkit/files/batch_read.h"
#include "toolkit/files/exceptions.h"
#include "toolkit/pictures/graphics.h"
#include "toolkit/pictures/picture_batch.h"

using namespace test_support;
using toolkit::TBatchFile;
using toolkit::TPictureBatch;

namespace {

constexpr std::uint32_t kEarlier = 0x123456;  // what an earlier frame left in the target
constexpr int kSide = 11;                     // cells a side, as the game's map

// Reads through io_uring or each file on its own, and lets a test change files just before
// a given read.
class ScriptedReader final : public toolkit::TFileReader {
public:
    explicit ScriptedReader(bool batched) : batched_(batched) {}
    void Read(std::span<TBatchFile> files, toolkit::ReadLimit limit) override {
        if (before) before(reads);
        if (beforeFiles) beforeFiles(files);
        ++reads;
        if (batched_)
            ring_.Read(files, limit);
        else
            toolkit::ReadEachOnItsOwn(files, limit);
    }
    std::function<void(int read)> before;
    std::function<void(std::span<TBatchFile> files)> beforeFiles;
    int reads = 0;

private:
    bool batched_;
    toolkit::TBatchReader ring_;
};

class PictureBatchTest : public ::testing::TestWithParam<bool> {
protected:
    // The cells' files, row by row from the top as the game draws them from cell (0, 0).
    std::vector<std::string> names = std::vector<std::string>(kSide * kSide);

    static void Clear(TBitmap& target) {
        target.SetSize(640, 480);
        TBrush& brush = target.Canvas().Brush;
        brush.Color = kEarlier;
        target.Canvas().FillRect({0, 0, 640, 480});
        brush.Color = clWhite;
    }

    // What loading each file in turn and drawing it draws, up to the first that fails.
    std::optional<std::size_t> Expected(TBitmap& target) const {
        Clear(target);
        return DrawEachInTurn(names, target);
    }

    std::optional<TPictureBatch::TFailure> Pass(TBitmap& target) {
        Clear(target);
        for (std::size_t cell = 0; cell < names.size(); ++cell)
            batch.Add(names[cell], CellLeft(cell), CellBottom(cell));
        return batch.Draw(target);
    }

    // Draws a pass and checks it against drawing each file in turn, a failure included.
    void ExpectTheSame(const std::string& what) {
        SCOPED_TRACE(what);
        TBitmap drawn, expected;
        const auto failure = Pass(drawn);
        const auto failed = Expected(expected);
        ASSERT_EQ(failure.has_value(), failed.has_value());
        if (failure) {
            EXPECT_EQ(failure->cell, *failed);
        }
        EXPECT_EQ(FirstDifference(drawn, expected), "");
    }

    static std::vector<std::uint8_t> Pattern(int width, int height, std::uint32_t seed) {
        return MakeBmp24(width, height,
                         [seed](int x, int y) { return seed ^ std::uint32_t(x * 0x010203 + y * 0x030201); });
    }

    // An 8-bit run-length coded picture, every pixel a run of its own: 2 bytes a pixel, so
    // that a large one is held whole by far more than its head.
    static std::vector<std::uint8_t> Rle(int width, int height) {
        std::vector<std::uint32_t> table(256);
        for (std::uint32_t i = 0; i < 256; ++i) table[i] = i * 0x010305;
        std::vector<std::uint8_t> codes;
        codes.reserve(std::size_t(width + 1) * std::size_t(height) * 2 + 2);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) codes.insert(codes.end(), {1, std::uint8_t(x * 7 + y * 3)});
            codes.insert(codes.end(), {0, 0});
        }
        codes.insert(codes.end(), {0, 1});
        return MakeBmp(width, height, 8, table, codes, kBmpRle8);
    }

    struct TCell {
        const char* name;
        int left, bottom;
    };
    // Where drawing the cells together differs from loading each in turn and drawing it; empty
    // when nowhere.
    std::string DifferenceDrawingTogether(const std::vector<TCell>& cells) {
        TBitmap drawn, expected, tile;
        Clear(drawn);
        for (const TCell& cell : cells) batch.Add(cell.name, cell.left, cell.bottom);
        if (const auto failure = batch.Draw(drawn)) return "failed: " + failure->message;
        Clear(expected);
        for (const TCell& cell : cells) {
            tile.LoadFromFile(cell.name);
            expected.Canvas().Draw(cell.left, cell.bottom - tile.Height(), tile);
        }
        return FirstDifference(drawn, expected);
    }

    TempWorld world;
    ScriptedReader reader{GetParam()};
    TPictureBatch batch{reader};
};

// Pictures of every size, from a pixel to several cells, some empty, and the sample world's
// 4-bit, 8-bit and run-length coded ones; drawn again after some change place.
TEST_P(PictureBatchTest, DrawsWhatLoadingEachFileInTurnDraws) {
    world.CopyFrom(std::filesystem::path(QUARNBY_SOURCE_DIR) / "world");
    std::vector<std::string> sample;
    for (const auto& entry : std::filesystem::directory_iterator(world.Path() / "graphic"))
        sample.push_back("graphic/" + entry.path().filename().string());
    std::mt19937 random(7);
    // Large pictures of fewer bits per pixel, read in part, their parts starting inside bytes.
    const auto lowDepth = [&](int width, int height, int bits) {
        std::vector<std::uint32_t> table(std::size_t(1) << bits);
        for (std::uint32_t& colour : table) colour = std::uint32_t(random()) & 0xFFFFFF;
        const std::size_t stride = (std::size_t(width) * std::size_t(bits) + 31) / 32 * 4;
        std::vector<std::uint8_t> rows(stride * std::size_t(height));
        for (std::uint8_t& byte : rows) byte = std::uint8_t(random());
        return MakeBmp(width, height, bits, table, rows);
    };
    for (std::size_t cell = 0; cell < names.size(); ++cell) {
        names[cell] = "cell" + std::to_string(cell) + ".bmp";
        if (cell % 13 == 6)
            world.Write(names[cell], lowDepth(301 + int(cell), 420, cell % 2 ? 4 : 1));
        else if (cell % 5 == 0)
            names[cell] = sample[cell % sample.size()];
        else if (cell % 17 == 0)
            world.Write(names[cell], std::string());
        else
            world.Write(names[cell],
                        Pattern(1 + int(random() % 300), 1 + int(random() % 300), std::uint32_t(random())));
    }
    ExpectTheSame("first pass");
    ExpectTheSame("the same again, read as the first pass planned");
    std::swap(names[20], names[100]);
    std::swap(names[3], names[60]);
    for (std::size_t cell = 30; cell < 40; ++cell) world.Write(names[cell], Pattern(64, 300, std::uint32_t(cell)));
    ExpectTheSame("pictures moved and grown");
}

// A large picture, read in part, under later ones that cover it from each side: what shows of
// it, to the row and the column next to each cover, is what drawing each in turn shows.
TEST_P(PictureBatchTest, ACoveredPictureShowsAllTheCoversLeave) {
    world.Write("under.bmp", Pattern(256, 256, 0x102030));  // at 100..356 x 144..400
    world.Write("wide.bmp", Pattern(256, 64, 0x405060));
    world.Write("tall.bmp", Pattern(64, 256, 0x708090));
    world.Write("small.bmp", Pattern(20, 20, 0xA0B0C0));
    const struct {
        const char* cover;
        std::vector<TCell> cells;
    } cases[] = {
        {"from above", {{"under.bmp", 100, 400}, {"wide.bmp", 100, 194}}},
        {"from below", {{"under.bmp", 100, 400}, {"wide.bmp", 100, 450}}},
        {"from the left", {{"under.bmp", 100, 400}, {"tall.bmp", 50, 400}}},
        {"from the right", {{"under.bmp", 100, 400}, {"tall.bmp", 320, 400}}},
        {"above and below", {{"under.bmp", 100, 400}, {"wide.bmp", 100, 194}, {"wide.bmp", 100, 420}}},
        {"inside", {{"under.bmp", 100, 400}, {"small.bmp", 200, 300}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DifferenceDrawingTogether(c.cells), "") << c.cover;
        EXPECT_EQ(DifferenceDrawingTogether(c.cells), "") << c.cover << ", read as the pass before planned";
    }
}

// Pictures held whole (run-length coded, 4 MB each) fill more than the budget leaves beside a
// round before a single cell is drawn: every cell is still drawn, the first one too.
TEST_P(PictureBatchTest, PicturesHeldWholeBeyondTheBudgetAreAllDrawn) {
    world.Write("small.bmp", Pattern(64, 64, 0x0A0B0C));
    world.Write("rle.bmp", Rle(1000, 2000));
    std::fill(names.begin(), names.end(), "small.bmp");
    for (std::size_t cell = 1; cell < kSide - 1; ++cell) names[cell] = "rle.bmp";  // the top row but its ends
    ExpectTheSame("first pass");
    ExpectTheSame("again");
}

// The first failure ends the pass at its cell with LoadFromFile's message and the errno.
TEST_P(PictureBatchTest, TheFirstFailureEndsThePassWithItsMessage) {
    world.Write("good.bmp", Pattern(70, 90, 1));
    world.Write("bad.bmp", std::string("BM not a picture"));
    std::filesystem::create_directory(world.Path() / "folder.bmp");
    struct Case {
        const char* name;
        std::size_t cell;
        int error;
        std::string message;
    };
    const Case cases[] = {
        {"missing.bmp", 0, ENOENT, "Cannot open file missing.bmp"},
        {"missing.bmp", 57, ENOENT, "Cannot open file missing.bmp"},
        {"bad.bmp", 120, 0, "Stream read error"},
        {"folder.bmp", 12, EISDIR, "Cannot open file folder.bmp"},
    };
    for (const Case& c : cases) {
        std::fill(names.begin(), names.end(), "good.bmp");
        names[c.cell] = c.name;
        ExpectTheSame(std::string(c.name) + " in cell " + std::to_string(c.cell));
        TBitmap target;
        const auto failure = Pass(target);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->cell, c.cell);
        EXPECT_EQ(failure->error, c.error);
        EXPECT_EQ(failure->message, c.message);
    }
}

// A large picture is read in part: its head first, then the rows that show with its headers
// again. A file changed between the two reads is drawn as it was when read again, or fails
// as it then fails.
TEST_P(PictureBatchTest, AFileChangedBetweenItsReadsDrawsAsItWasReadLast) {
    constexpr std::size_t kCell = 5 * kSide + 4;  // shows its top quarter, its bottom rows covered
    const std::filesystem::path file = world.Path() / "part.bmp";
    const auto cut = [&](std::size_t size) { return [&, size] { std::filesystem::resize_file(file, size); }; };
    const auto rewrite = [&](int width) {
        return [&, width] {
            const auto bytes = Pattern(width, 256, 0x445566);
            std::ofstream(file, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        };
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        std::vector<std::uint8_t> picture = {};  // the file before the change; empty: 256 x 256
        // A second change, once the pass reads the picture's rows on its own.
        std::function<void()> onItsOwn = nullptr;
    };
    const std::vector<std::uint8_t> rle = Rle(200, 200);  // read whole, after its head
    const Case cases[] = {
        {"grown", [&] { std::ofstream(file, std::ios::binary | std::ios::app) << std::string(5000, 'x'); }},
        {"shrunk inside its rows", cut(54 + 768 * 100 + 7)},
        {"shrunk into its headers", cut(30)},
        {"rewritten narrower", rewrite(200)},
        {"rewritten as tall, other pixels", rewrite(256)},
        {"renamed to another letter case", [&] { std::filesystem::rename(file, world.Path() / "PART.bmp"); }},
        {"run-length coded, removed before it is read whole", [&] { std::filesystem::remove(file); }, rle},
        {"rewritten narrower, then wider while read on its own", rewrite(200), {}, rewrite(300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPictureBatch fresh(reader);  // holds nothing of the cases before
        std::filesystem::remove(world.Path() / "PART.bmp");
        world.Write("big.bmp", Pattern(256, 256, 0x102030));
        world.Write("part.bmp", c.picture.empty() ? Pattern(256, 256, 0x908070) : c.picture);
        std::fill(names.begin(), names.end(), "big.bmp");
        names[kCell] = "part.bmp";
        TBitmap drawn, expected;
        Clear(drawn);
        for (std::size_t cell = 0; cell < names.size(); ++cell)
            fresh.Add(names[cell], CellLeft(cell), CellBottom(cell));
        bool changed = false, changedAgain = false;
        reader.reads = 0;
        reader.before = [&](int read) {
            if (read == 1) c.change(), changed = true;  // after the heads, before the rows
        };
        reader.beforeFiles = [&](std::span<TBatchFile> files) {
            if (!c.onItsOwn || changedAgain || !changed || files.size() != 1) return;
            if (files[0].name == "part.bmp" && files[0].rangeLength > 0) c.onItsOwn(), changedAgain = true;
        };
        const auto failure = fresh.Draw(drawn);
        reader.before = nullptr;
        reader.beforeFiles = nullptr;
        EXPECT_TRUE(changed) << "the rows were read in a round of their own";
        EXPECT_EQ(changedAgain, bool(c.onItsOwn)) << "the rows were read again on their own";
        const auto failed = Expected(expected);
        EXPECT_EQ(failure.has_value(), failed.has_value());
        EXPECT_EQ(FirstDifference(drawn, expected), "");
    }
}

// One valid 4000 x 4000 picture (48 MB) in every cell: the pass reads only the rows that show,
// in rounds within its budget, on both ways of reading. Measured in a process of its own.
TEST_P(PictureBatchTest, HugePicturesInEveryCellStayWithinTheBudget) {
    world.Write("huge.bmp", Pattern(4000, 4000, 0x314159));
    std::fill(names.begin(), names.end(), "huge.bmp");
    const ChildOutcome run = RunInChildProcess([&] {
        TBitmap drawn, expected;
        const long start = PeakResidentBytes();
        for (int pass = 0; pass < 3; ++pass)
            if (Pass(drawn)) return 1;
        // The budget, the heads and the target, far below what reading the pictures whole
        // would take; AddressSanitizer keeps freed memory aside for a while, so without it only.
        const long grown = PeakResidentBytes() - start;
        Expected(expected);
        if (!FirstDifference(drawn, expected).empty()) return 2;
        return !kAddressSanitizer && grown >= 150L << 20 ? 3 : 0;
    });
    EXPECT_EQ(run.code, 0) << "1: a pass failed, 2: other pixels, 3: the passes' peak resident size grew by 150 MiB";
}

INSTANTIATE_TEST_SUITE_P(Paths, PictureBatchTest, ::testing::Values(true, false),
                         [](const auto& path) { return path.param ? "Batched" : "Plain"; });

}  // namespace
