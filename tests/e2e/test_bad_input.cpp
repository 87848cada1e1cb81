// Broken worlds through the real program: it never crashes, shows each error box once, and
// either goes on running after a load error or ends after the tile pass's failure message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <utility>

#include "commands.h"
#include "expect.h"
#include "program.h"
#include "session.h"
#include "testing/temp_world.h"
#include "toolkit/files/exceptions.h"
#include "toolkit/pictures/bmp.h"
#include "worlds.h"

using namespace toolkit;  // the toolkit's helpers under test
using test_support::FileBytes;

namespace e2e {
namespace {

constexpr int kOffScreen = -10000;          // a knight position that the frame does not show
constexpr std::uint32_t kWhite = 0xFFFFFF;  // the back buffer's first colour
// Long enough for dozens of frames: a box or an exit that is due has shown up by then. What
// must not happen in it is watched for throughout, not looked for once at its end.
constexpr Milliseconds kSettle = 300ms;

const std::filesystem::path kBmpSuiteBad =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "bmpsuite" / "b";

// What the program should do with the world.
enum class Expect {
    LoadErrorBox,    // one error box before the window is shown, then it runs without frames
    FailureMessage,  // the window opens, the first frame shows "Fel i programet!", Enter ends it
    Runs,            // frames are drawn and no box appears
    AsReaderDecides  // Runs if DecodeBmp reads the picture, else the picture role's failure
};

enum class Role { NoPicture, Tile, Knight };  // where `picture` goes in the colour world

struct BadWorld {
    std::string name;
    std::function<void(const TempWorld&)> make;  // writes the world into the empty folder
    Expect expect;
    Role role = Role::NoPicture;
    std::vector<std::uint8_t> picture;  // the picture in its role, when there is one
    bool needsPermissions = false;      // relies on file modes, which root passes by
    std::string detail = {};            // the standard-error line after the box, title left out
};

void PrintTo(const BadWorld& bad, std::ostream* out) { *out << bad.name; }

std::string ReadText(const TempWorld& world, const std::string& name) {
    std::ifstream in(world.Path() / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string RandomBytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 generator(seed);  // the same sequence everywhere, unlike the distributions
    std::string bytes(count, '\0');
    for (char& byte : bytes) byte = char(generator() & 0xFF);
    return bytes;
}

// The bytes up to and including the `lines`-th CR LF.
std::string FirstLines(const std::string& text, int lines) {
    std::size_t end = 0;
    for (int i = 0; i < lines; ++i) end = text.find("\r\n", end) + 2;
    return text.substr(0, end);
}

std::string LfOnly(std::string text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) result += text[i];
    return result;
}

void MakeDirectory(const TempWorld& world, const std::string& name) {
    world.Remove(name);
    std::filesystem::create_directories(world.Path() / name);
}

void MakeUnreadable(const TempWorld& world, const std::string& name) {
    std::filesystem::permissions(world.Path() / name, std::filesystem::perms::none);
}

// The colour world with one change made to it.
std::function<void(const TempWorld&)> ColourWorldWith(std::function<void(const TempWorld&)> change) {
    return [change = std::move(change)](const TempWorld& world) {
        ColourWorld::Write(world);
        change(world);
    };
}

const int kCatalogueLines = 6;
const std::string kCell00Picture = "graphic/" + ColourWorld::Picture(ColourWorld::Entry(0, 0));

std::vector<BadWorld> DataFileCases() {
    return {
        {"NoWorldAtAll",
         [](const TempWorld&) {},
         Expect::LoadErrorBox,
         Role::NoPicture,
         {},
         false,
         "Item.db:1:1: File not found; Quarnby --check lists every problem of the world."},
        {"ItemDbCutBeforeANumberLine",
         ColourWorldWith([](const TempWorld& w) {
             w.Write("Item.db", FirstLines(ReadText(w, "Item.db"), 2 * kCatalogueLines + 3));
         }),
         Expect::LoadErrorBox,
         Role::NoPicture,
         {},
         false,
         "Item.db:16:1: '' is not a valid integer value (the number of tile 2); Quarnby --check lists every problem of "
         "the world."},
        {"ItemDbRandomBytes", ColourWorldWith([](const TempWorld& w) { w.Write("Item.db", RandomBytes(4096, 1)); }),
         Expect::LoadErrorBox},
        {"WorldMapRandomBytes", ColourWorldWith([](const TempWorld& w) { w.Write("World.map", RandomBytes(4096, 2)); }),
         Expect::LoadErrorBox},
        {"ItemDbWithLfLineEnds",
         ColourWorldWith([](const TempWorld& w) { w.Write("Item.db", LfOnly(ReadText(w, "Item.db"))); }),
         Expect::LoadErrorBox},
        // One long line: its twelfth field is beyond the map's columns.
        {"WorldMapWithLfLineEnds",
         ColourWorldWith([](const TempWorld& w) { w.Write("World.map", LfOnly(ReadText(w, "World.map"))); }),
         Expect::LoadErrorBox},
        // Rows 9 and 10 name entries 99 and 100, which the shorter catalogue leaves empty.
        {"MapNamesEntriesTheCatalogueLacks", ColourWorldWith([](const TempWorld& w) {
             w.Write("Item.db", FirstLines(ReadText(w, "Item.db"), 99 * kCatalogueLines));
         }),
         Expect::FailureMessage},
        {"MapNamesTileOutsideTheCatalogue",
         ColourWorldWith([](const TempWorld& w) {
             std::string map = ReadText(w, "World.map");
             const std::size_t lineLength = 43 + 2;          // eleven fields and CR LF
             map.replace(3 * lineLength + 4 * 4, 3, "140");  // row 3, column 4
             w.Write("World.map", map);
         }),
         Expect::LoadErrorBox,
         Role::NoPicture,
         {},
         false,
         "World.map:4:17: World.map row 3, column 4: tile 140 is outside 0 to 100; Quarnby --check lists every problem "
         "of the world."},
        {"EmptyKnight", nullptr, Expect::Runs, Role::Knight, {}},
        {"ItemDbIsADirectory",
         ColourWorldWith([](const TempWorld& w) { MakeDirectory(w, "Item.db"); }),
         Expect::LoadErrorBox,
         Role::NoPicture,
         {},
         false,
         "Item.db:1:1: File access denied; Item.db is a folder, where the game needs a text file; Quarnby --check "
         "lists every problem of the world."},
        {"KnightIsADirectory",
         ColourWorldWith([](const TempWorld& w) { MakeDirectory(w, "graphic/knight.bmp"); }),
         Expect::LoadErrorBox,
         Role::NoPicture,
         {},
         false,
         "graphic/knight.bmp:1:1: Cannot open file graphic/knight.bmp; graphic/knight.bmp is a folder, where the "
         "game needs a BMP picture file; Quarnby --check lists every problem of the world."},
        {"TilePictureIsADirectory",
         ColourWorldWith([](const TempWorld& w) { MakeDirectory(w, kCell00Picture); }),
         Expect::FailureMessage,
         Role::NoPicture,
         {},
         false,
         "cell (0, 0): graphic\\" + ColourWorld::Picture(ColourWorld::Entry(0, 0)) +
             " is a folder, where the game needs a BMP picture file; Quarnby --check lists every problem of the "
             "world."},
        // A PNG picture saved under the BMP name, as the knight and as a tile: the line after
        // the box names the file and the fix.
        {"KnightIsAPngPicture", nullptr, Expect::LoadErrorBox, Role::Knight,
         FileBytes(std::filesystem::path(QUARNBY_SOURCE_DIR) / "packaging/icons/quarnby-48.png"), false,
         "graphic/knight.bmp:1:1: Bitmap image is not valid; graphic/knight.bmp holds a PNG picture, and the game "
         "reads only BMP pictures: save it as BMP, 24-bit; Quarnby --check lists every problem of the world."},
        {"TilePictureIsAPngPicture", nullptr, Expect::FailureMessage, Role::Tile,
         FileBytes(std::filesystem::path(QUARNBY_SOURCE_DIR) / "packaging/icons/quarnby-48.png"), false,
         "cell (0, 0): graphic\\" + ColourWorld::Picture(ColourWorld::Entry(0, 0)) +
             " holds a PNG picture, and the game reads only BMP pictures: save it as BMP, 24-bit; Quarnby --check "
             "lists every problem of the world."},
        {"ItemDbUnreadable",
         ColourWorldWith([](const TempWorld& w) { MakeUnreadable(w, "Item.db"); }),
         Expect::LoadErrorBox,
         Role::NoPicture,
         {},
         true},
        {"TilePictureUnreadable",
         ColourWorldWith([](const TempWorld& w) { MakeUnreadable(w, kCell00Picture); }),
         Expect::FailureMessage,
         Role::NoPicture,
         {},
         true},
    };
}

std::string TestName(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
    return text;
}

// Every picture of the suite's invalid set, as cell (0, 0)'s tile and as the knight.
std::vector<BadWorld> BmpSuiteCases() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(kBmpSuiteBad))
        if (entry.path().extension() == ".bmp") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<BadWorld> cases;
    for (const auto& file : files) {
        const std::string stem = TestName(file.stem().string());
        cases.push_back({"Tile_" + stem, nullptr, Expect::AsReaderDecides, Role::Tile, FileBytes(file)});
        cases.push_back({"Knight_" + stem, nullptr, Expect::AsReaderDecides, Role::Knight, FileBytes(file)});
    }
    return cases;
}

std::vector<BadWorld> AllCases() {
    std::vector<BadWorld> cases = DataFileCases();
    const std::vector<BadWorld> pictures = BmpSuiteCases();
    cases.insert(cases.end(), pictures.begin(), pictures.end());
    return cases;
}

// The picture as the program decodes it, or nothing if it refuses it.
std::optional<TImage> Decoded(const std::vector<std::uint8_t>& bytes) {
    TImage image;
    try {
        DecodeBmp(bytes, image);
    } catch (const Exception&) {
        return std::nullopt;
    }
    return image;
}

// The colour world's frame at the start, with `picture` drawn as cell (0, 0)'s tile or as
// the knight. A tile stands on its cell's bottom edge; what it leaves of the cell is the
// buffer's first white, and what it reaches into is drawn over by later cells or lies above
// the buffer. The knight leaves out its transparent colour and is cut by the buffer's edge.
Image ExpectedFrame(Role role, const TImage& picture) {
    const bool knightIsPicture = role == Role::Knight;
    Image frame = ColourWorld::Frame(0, 0, knightIsPicture ? kOffScreen : kKnightStartX,
                                     knightIsPicture ? kOffScreen : kKnightStartY);
    const auto source = [&](int x, int y) {
        return picture.Pixels[std::size_t(y) * std::size_t(picture.Width) + std::size_t(x)];
    };
    if (role == Role::Tile) {
        const int top = ColourWorld::kTile - picture.Height;
        for (int y = 0; y < ColourWorld::kTile; ++y)
            for (int x = 0; x < ColourWorld::kTile; ++x)
                frame.Set(x, y, x < picture.Width && y >= top ? source(x, y - top) : kWhite);
    } else if (knightIsPicture && picture.Width > 0 && picture.Height > 0) {
        const std::uint32_t transparent = picture.Monochrome ? kWhite : source(0, picture.Height - 1);
        for (int y = 0; y < picture.Height; ++y) {
            for (int x = 0; x < picture.Width; ++x) {
                const int screenX = kKnightStartX + x, screenY = kKnightStartY + y;
                const bool inBuffer = screenX < ColourWorld::kBufferWidth && screenY < ColourWorld::kBufferHeight;
                if (inBuffer && source(x, y) != transparent) frame.Set(screenX, screenY, source(x, y));
            }
        }
    }
    return frame;
}

class BadInputTest : public ::testing::TestWithParam<BadWorld> {
protected:
    // The load error box comes before the window is shown; once it is dismissed the window
    // opens without frames, since no back buffer was made, and runs until it is closed. A
    // second box would show up in the settling time after the first one.
    void ExpectLoadErrorBox(E2eSession& session) {
        const Window box = session.WaitForMessageBox();
        ASSERT_NE(box, 0u) << session.Stderr();
        const Window main = session.MainWindow();
        ASSERT_NE(main, 0u);
        EXPECT_FALSE(session.X().WasEverMapped(main));
        EXPECT_EQ(session.MessageBoxes().size(), 1u);

        session.DismissWithEnter(box);
        ASSERT_NE(session.WaitForMainWindow(), 0u);
        EXPECT_TRUE(session.WaitForNoMessageBox());
        EXPECT_TRUE(ShowsFrame(session, Image::Filled(kClientWidth, kClientHeight, kBtnFace)));
        ExpectGoesOnUntilClosed(session);
    }

    // The window is shown first; the first frame's tile pass fails, and only one message
    // opens however many frames follow; Enter on it ends the program.
    void ExpectFailureMessage(E2eSession& session) {
        const Window box = session.WaitForMessageBox();
        ASSERT_NE(box, 0u) << session.Stderr();
        EXPECT_TRUE(session.X().WasEverMapped(session.MainWindow()));
        EXPECT_FALSE(WaitUntil([&] { return session.MessageBoxes().size() != 1; }, kSettle)) << "a second box";

        session.DismissWithEnter(box);
        EXPECT_TRUE(EndedWith(session.WaitForExit(), 0));
    }

    void ExpectRuns(E2eSession& session, const Image& frame) {
        ASSERT_NE(session.WaitForMainWindow(), 0u) << session.Stderr();
        EXPECT_TRUE(ShowsFrame(session, frame));
        ExpectGoesOnUntilClosed(session);
    }

    void ExpectGoesOnUntilClosed(E2eSession& session) {
        const auto boxOrEnd = [&] { return !session.MessageBoxes().empty() || session.WaitForExit(0ms).has_value(); };
        EXPECT_FALSE(WaitUntil(boxOrEnd, kSettle)) << "a box, or the end before it was closed";
        session.Close();
        EXPECT_TRUE(EndedWith(session.WaitForExit(), 0));
    }

    // The world check, run on the world before the game, says what the game will do with it.
    void ExpectCheckForesees(Expect expect) {
        const CommandResult check = RunCommand({"--check", world_.Path().string()}, world_.Path());
        const std::string summary = check.out.substr(check.out.find_last_of('\n', check.out.size() - 2) + 1);
        EXPECT_EQ(check.err, "");
        switch (expect) {
            case Expect::LoadErrorBox:
                EXPECT_EQ(check.status, 1);
                EXPECT_NE(summary.find("the game stops loading with"), std::string::npos) << check.out;
                break;
            case Expect::FailureMessage:
                EXPECT_EQ(check.status, 1);
                EXPECT_NE(summary.find("its first frame shows \"Fel i programet!\""), std::string::npos) << check.out;
                break;
            default: EXPECT_EQ(check.status, 0) << check.out;
        }
    }

    TempWorld world_;
};

TEST_P(BadInputTest, ShowsTheLoadErrorOrTheFailureMessageOrRunsAsTheCheckForesees) {
    const BadWorld& bad = GetParam();
    if (bad.needsPermissions && ::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";

    if (bad.make) bad.make(world_);
    if (bad.role != Role::NoPicture) {
        ColourWorld::Write(world_);
        world_.Write(bad.role == Role::Tile ? kCell00Picture : "graphic/knight.bmp", bad.picture);
    }

    Expect expect = bad.expect;
    const std::optional<TImage> picture = Decoded(bad.picture);
    if (expect == Expect::AsReaderDecides) {
        if (picture)
            expect = Expect::Runs;
        else
            expect = bad.role == Role::Tile ? Expect::FailureMessage : Expect::LoadErrorBox;
        RecordProperty("reader", picture ? "decodes" : "refuses");
    }

    ExpectCheckForesees(expect);
    E2eSession session(world_.Path());
    session.Start();
    switch (expect) {
        case Expect::LoadErrorBox: ExpectLoadErrorBox(session); break;
        case Expect::FailureMessage: ExpectFailureMessage(session); break;
        case Expect::Runs:
            ASSERT_TRUE(picture);
            ExpectRuns(session, ExpectedFrame(bad.role, *picture));
            break;
        case Expect::AsReaderDecides: FAIL(); break;
    }
    // Each box also writes its line there and one more that names the file's place or the cell
    // in the check's words, and nothing else is written.
    const std::size_t lines = expect == Expect::Runs ? 0 : 2;
    EXPECT_TRUE(HoldsOnlyBoxLines(session.Stderr(), lines));
    if (!bad.detail.empty()) {
        EXPECT_NE(session.Stderr().find("Quarnby: " + bad.detail + "\n"), std::string::npos) << session.Stderr();
    }
}

INSTANTIATE_TEST_SUITE_P(BrokenWorlds, BadInputTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<BadWorld>& param) { return param.param.name; });

}  // namespace
}  // namespace e2e
