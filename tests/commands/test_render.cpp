// The picture of the whole map: the game's own frames put together, the tile pass's rules at
// the map's edges, a failing cell marked, the picture committed for the README, and an output
// that never destroys what was there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/check.h"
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
    std::function<std::uint32_t(int, int)> drawn;   // the cell's pixels in the map picture; none: hatched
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
        {"MissingPictureIsHatchedAndReported", 4, 6, [](const TempWorld&) {}, nullptr, 1,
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

// An RLE picture whose deltas that move by nothing make its codes longer than its moves could
// (its length given by its image size, as writers give it, or by its file size only) is drawn
// whole by the game's frame and in the map's picture, and the check finds nothing wrong.
TEST(RenderTest, AnRlePictureLongerThanItsMovesIsDrawnWholeWhereverItIsDrawn) {
    for (const bool imageSize : {true, false}) {
        SCOPED_TRACE(imageSize ? "image size" : "file size only");
        TempWorld world;
        WriteWorld(world, 2, 1, "odd.bmp");
        BmpBytes picture = IdleDeltasRle8(64, 64, 10'000);
        if (!imageSize) std::fill_n(picture.begin() + 34, 4, 0);
        world.Write("graphic/odd.bmp", picture);
        world.Write("graphic/knight.bmp", BmpBytes{});  // draws nothing
        const auto cell = [](int, int y) { return y < 32 ? kIdleTop : kIdleBottom; };

        std::ostringstream out;
        EXPECT_EQ(commands::CheckWorld(out), 0) << out.str();
        TBitmap map;
        std::ostringstream err;
        EXPECT_EQ(commands::DrawWorldMap(map, err), 0);
        EXPECT_EQ(err.str(), "");
        ExpectCells(map, 2, 1, cell);

        TestSystem system;
        TApplication app(system, "Quarnby");
        app.CreateForm(Form1);
        Form1->DXTimerTimer(&Form1->DXTimer, 1);
        EXPECT_TRUE(system.boxes.empty());
        int differ = 0;
        for (int y = 0; y < kTileSize; ++y)
            for (int x = 0; x < kTileSize; ++x) differ += Form1->Buffer->Scanline(64 + y)[128 + x] != cell(x, y);
        EXPECT_EQ(differ, 0);
    }
}

TEST(RenderTest, NothingIsWrittenWhenItemDbFails) {
    TempWorld world;
    WriteWorld(world, 0, 0, "ground.bmp");
    world.Write("Item.db", CrLf({"Ground", "", "ground.bmp", "zero", "", ""}));
    std::ostringstream err;
    EXPECT_EQ(commands::RenderWorld("map.png", 1, err), 1);
    EXPECT_EQ(err.str(), "Item.db:4:1: error: 'zero' is not a valid integer value\n");
    EXPECT_FALSE(fs::exists("map.png"));
}

// A fault of a whole data file is one line, then one that counts what follows from it, as the
// check puts it; the picture is drawn as far as the data files read.
TEST(RenderTest, AFaultOfAWholeFileIsOneLine) {
    const struct {
        const char* file;
        std::string bytes;
        std::string err;
    } cases[] = {
        {"World.map", "",
         "World.map:1:1: error: World.map is empty, so every cell's picture name is empty and the tile pass fails "
         "with \"Fel i programet!\"\n"
         "World.map:1:1: note: not listed, as they follow from this: 121 errors\n"},
        {"Item.db", "",
         "Item.db:1:1: error: Item.db is empty: the catalogue has no tiles, so every cell's picture name is empty and "
         "the tile pass fails with \"Fel i programet!\"\n"
         "Item.db:1:1: note: not listed, as they follow from this: 121 errors\n"},
        {"Item.db",
         std::string("\xFF\xFE"
                     "G\0r\0a\0s\0s\0\r\0\n\0",
                     16),
         "Item.db:1:1: error: the file is saved as UTF-16 (little-endian), whose bytes the game reads one by one as "
         "text, NUL bytes and all; save it as plain text: UTF-8 without a byte-order mark, or Windows-1252 (ANSI)\n"
         "Item.db:1:1: note: not listed, as they follow from this: 1 error\n"},
        // A byte-order mark in Item.db only lengthens the first tile's name: nothing to say.
        {"Item.db",
         "\xEF\xBB\xBF" + CrLf({"Ground", "", "ground.bmp", "0", "", "", "Odd", "", "ground.bmp", "1", "", ""}), ""},
    };
    for (const auto& c : cases) {
        TempWorld world;
        WriteWorld(world, 0, 0, "ground.bmp");
        world.Write(c.file, c.bytes);
        TBitmap picture;
        std::ostringstream err;
        commands::DrawWorldMap(picture, err);
        EXPECT_EQ(err.str(), c.err) << c.file;
    }
}

// A folder beside the world's for the pictures written outside it, removed with its files.
struct Beside {
    fs::path path;
    explicit Beside(const TempWorld& world) : path(world.Path().string() + "-out") { fs::create_directory(path); }
    ~Beside() { fs::remove_all(path); }
};

TEST(RenderTest, ScaleDrawsEachPixelAsASharpSquare) {
    TempWorld world;
    WriteWorld(world, 2, 1, "tall.bmp");
    world.Write("graphic/tall.bmp", MakeBmp24(64, 96, [](int x, int y) { return std::uint32_t(x * 0x10101 + y); }));
    TBitmap picture;
    std::ostringstream err;
    ASSERT_EQ(commands::DrawWorldMap(picture, err), 0);
    const Beside beside(world);  // a picture in the world's folder is not written over
    const std::string output = (beside.path / "map.png").string();
    for (const int scale : {1, 3, 8}) {
        ASSERT_EQ(commands::RenderWorld(output, scale, err), 0);
        const pngio::TPngImage made = pngio::ReadPng(output);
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

std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// A small PNG picture, as an earlier map picture would be.
std::string WriteEarlierPng(const fs::path& file) {
    const std::vector<std::uint32_t> pixels(4, 0x123456);
    pngio::WritePng(file.string(), pixels.data(), 2, 2, 2);
    return FileText(file);
}

// An output that is there already: what it is, and what refusing to write over it leaves.
struct EarlierOutput {
    std::string name;
    std::string output;                          // in the world's folder
    std::function<void(const TempWorld&)> make;  // makes the output (and what it needs)
    std::string why;                             // the refusal's reason
    bool inWorld = true;                         // else in a folder beside the world's
};

constexpr const char* kInsideTheWorld =
    "it is inside the world's folder, whose files the map picture never replaces; write it elsewhere";

void PrintTo(const EarlierOutput& earlier, std::ostream* out) { *out << earlier.name; }

std::vector<EarlierOutput> EarlierOutputs() {
    return {
        {"TextFile", "notes.png",
         [](const TempWorld& w) { w.Write("../" + w.Path().filename().string() + "-out/notes.png", "my notes"); },
         "it is not a PNG picture", false},
        {"EmptyFile", "empty.png",
         [](const TempWorld& w) { w.Write("../" + w.Path().filename().string() + "-out/empty.png", ""); },
         "it is not a PNG picture", false},
        {"TheWorldsMap", "World.map", [](const TempWorld&) {}, kInsideTheWorld},
        {"TheWorldsCatalogue", "Item.db", [](const TempWorld&) {}, kInsideTheWorld},
        // A PNG picture under a tile's name: the world's own file, though a PNG.
        {"APictureOfTheWorld", "graphic/odd.bmp",
         [](const TempWorld& w) { WriteEarlierPng(w.Path() / "graphic/odd.bmp"); }, kInsideTheWorld},
        // The map maker's source art, which no record names.
        {"APngOfTheMapMaker", "art/sketch.png",
         [](const TempWorld& w) {
             fs::create_directory(w.Path() / "art");
             WriteEarlierPng(w.Path() / "art/sketch.png");
         },
         kInsideTheWorld},
        {"AFolder", "maps", [](const TempWorld& w) { w.Write("maps/old.png", std::string("keep")); }, "it is a folder"},
        {"ASymlinkToAPng", "link.png",
         [](const TempWorld& w) {
             WriteEarlierPng(w.Path() / "real.png");
             fs::create_symlink("real.png", w.Path() / "link.png");
         },
         "it is a symbolic link, which is left as it is"},
        {"AFifo", "fifo.png", [](const TempWorld& w) { ASSERT_EQ(::mkfifo((w.Path() / "fifo.png").c_str(), 0600), 0); },
         "it is not a plain file (a device, a pipe or a socket)"},
    };
}

// What a file, folder or node is, byte for byte where it has bytes.
std::string Snapshot(const fs::path& path) {
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_symlink(status)) return "link to " + fs::read_symlink(path).string() + ": " + FileText(path);
    if (fs::is_directory(status)) {
        std::string all = "folder:";
        for (const std::string& name : Entries(path)) all += " " + name + "=" + FileText(path / name);
        return all;
    }
    if (fs::is_regular_file(status)) return "file: " + FileText(path);
    return "node of type " + std::to_string(int(status.type()));
}

class RenderRefusalTest : public ::testing::TestWithParam<EarlierOutput> {};

TEST_P(RenderRefusalTest, RefusesAndLeavesTheEarlierOutputAsItWas) {
    const EarlierOutput& earlier = GetParam();
    TempWorld world;
    WriteWorld(world, 4, 6, "odd.bmp");
    const Beside beside(world);
    earlier.make(world);
    const fs::path output = (earlier.inWorld ? world.Path() : beside.path) / earlier.output;
    const std::string before = Snapshot(output);
    const std::set<std::string> entries = Entries(output.parent_path());
    std::ostringstream err;
    try {
        commands::RenderWorld(output.string(), 1, err, {}, earlier.output);
        ADD_FAILURE() << "written over";
    } catch (const commands::TOutputRefused& refusal) {
        EXPECT_EQ(refusal.what(), "will not write over " + earlier.output + ": " + earlier.why);
    }
    EXPECT_EQ(err.str(), "") << "decided before drawing";
    EXPECT_EQ(Snapshot(output), before);
    EXPECT_EQ(Entries(output.parent_path()), entries);  // no new file left beside it
}

INSTANTIATE_TEST_SUITE_P(EarlierOutputs, RenderRefusalTest, ::testing::ValuesIn(EarlierOutputs()),
                         [](const ::testing::TestParamInfo<EarlierOutput>& param) { return param.param.name; });

// A good render replaces an earlier PNG picture whole and keeps its permissions; one whose
// write fails half-way (the file size limit standing in for a full disk) leaves it as it was.
TEST(RenderTest, AnEarlierPictureIsReplacedOnlyByACompleteOne) {
    TempWorld world;
    WriteWorld(world, 0, 0, "ground.bmp");
    const Beside beside(world);
    const fs::path output = beside.path / "map.png";
    const std::string earlier = WriteEarlierPng(output);
    fs::permissions(output, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::set<std::string> entries = Entries(beside.path);
    std::ostringstream err;

    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit small{1000, limit.rlim_max};
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string failure;
    try {
        commands::RenderWorld(output.string(), 8, err, {}, "map.png");
    } catch (const std::runtime_error& error) {
        failure = error.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(failure, "cannot write map.png: File too large");
    EXPECT_EQ(FileText(output), earlier);
    EXPECT_EQ(Entries(beside.path), entries);

    // A rename that fails (another file system, say) is a failure too, and leaves nothing new.
    failure.clear();
    try {
        commands::RenderWorld(output.string(), 1, err, {}, "map.png", [](const char*, const char*) {
            errno = EXDEV;
            return -1;
        });
    } catch (const std::runtime_error& error) {
        failure = error.what();
    }
    EXPECT_EQ(failure, "cannot write map.png: Invalid cross-device link");
    EXPECT_EQ(FileText(output), earlier);
    EXPECT_EQ(Entries(beside.path), entries);

    ASSERT_EQ(commands::RenderWorld(output.string(), 1, err, {}, "map.png"), 0) << err.str();
    EXPECT_EQ(pngio::ReadPng(output.string()).Width, commands::kMapPixels);
    EXPECT_EQ(fs::status(output).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Entries(beside.path), entries);
}

}  // namespace
