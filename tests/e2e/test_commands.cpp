// The commands that need no display, through the real program run without one: the check and
// the map picture with their exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "commands.h"
#include "png/png_file.h"
#include "testing/bmp_builder.h"
#include "testing/temp_world.h"

namespace e2e {
namespace {

using test_support::CrLf;
using test_support::FileText;
using test_support::TempWorld;

namespace fs = std::filesystem;

// Built from the source folder and not from the current one, because the tests run the commands in
// temporary folders, where a path relative to the repository would lead elsewhere.
const fs::path kSampleWorld = fs::path(QUARNBY_SOURCE_DIR) / "world";

TEST(CommandsTest, TheSampleWorldChecksCleanWithoutADisplay) {
    // The second argument is the folder the command runs in. The whole output is compared below,
    // so even a new hint or warning about the sample world fails this test.
    const CommandResult result = RunCommand({"--check", kSampleWorld.string()}, fs::temp_directory_path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "0 errors, 0 hints, 0 warnings: the game loads the world and draws every frame\n");
    EXPECT_EQ(result.err, "");
}

// The picture's name is taken in the caller's folder, not in the world's.
TEST(CommandsTest, RenderWritesTheScaledPictureWhereTheCallerIs) {
    TempWorld caller;
    const CommandResult result =
        RunCommand({"--render", "--scale", "2", kSampleWorld.string(), "map.png"}, caller.Path());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const pngio::TPngImage made = pngio::ReadPng((caller.Path() / "map.png").string());
    const pngio::TPngImage committed = pngio::ReadPng(QUARNBY_SOURCE_DIR "/docs/world-map.png");
    // The sizes must match before the loop runs, since it walks the made picture and derives its
    // index into the committed one from that. Both pictures have to stay in step: a change to the
    // sample world's map needs a new docs/world-map.png.
    ASSERT_EQ(made.Width, 2 * committed.Width);
    ASSERT_EQ(made.Height, 2 * committed.Height);
    // At scale 2 each committed pixel becomes a 2 x 2 block, so integer halving finds its source:
    // made pixel (5, 3) is compared with committed pixel (2, 1). Counting the differences gives
    // one failure with a total instead of one for each pixel.
    int differ = 0;
    for (int y = 0; y < made.Height; ++y)
        for (int x = 0; x < made.Width; ++x)
            differ += made.Pixels[std::size_t(y * made.Width + x)] !=
                      committed.Pixels[std::size_t((y / 2) * committed.Width + x / 2)];
    EXPECT_EQ(differ, 0);
}

TEST(CommandsTest, ABadScaleIsAUsageErrorAndWritesNothing) {
    TempWorld caller;
    // Numbers out of range on both sides, a word, and a value that starts like an option. The
    // rounds share one folder, so a picture written for one scale would fail the later rounds too.
    for (const char* scale : {"0", "9", "two", "-1"}) {
        const CommandResult result =
            RunCommand({"--render", "--scale", scale, kSampleWorld.string(), "map.png"}, caller.Path());
        EXPECT_EQ(result.status, 2) << scale;
        EXPECT_NE(result.err.find("--scale"), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(caller.Path() / "map.png"));
    }
}

TEST(CommandsTest, RenderOfAWorldWhoseItemDbFailsDrawsNothing) {
    TempWorld world;
    // Only the map is written, so Item.db is missing. Status 1 stands for a world that fails,
    // unlike the 2 of a usage error.
    world.Write("World.map", CrLf({"000"}));
    const CommandResult result = RunCommand({"--render", world.Path().string(), "map.png"}, world.Path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, world.Path().string() + "/Item.db:1:1: error: File not found\n");
    EXPECT_FALSE(fs::exists(world.Path() / "map.png"));
}

// The places lead to the files from the caller's folder, as an editor or a terminal follows them.
TEST(CommandsTest, PlacesAreNamedFromTheCallersFolder) {
    TempWorld caller;
    caller.Write("worlds/w/World.map", CrLf({"000"}));
    caller.Write("worlds/w/graphic/knight.bmp", std::string());
    const CommandResult check = RunCommand({"--check", "worlds/w"}, caller.Path());
    EXPECT_EQ(check.status, 1);
    // The check reports on standard output and ends with a summary line; the render below puts the
    // same place line on standard error, without a summary.
    EXPECT_EQ(check.out,
              "worlds/w/Item.db:1:1: error: File not found\n"
              "1 error, 0 hints, 0 warnings: the game stops loading with \"File not found\"\n");
    // The slash at the end of the folder must not turn up doubled in the reported place.
    const CommandResult render = RunCommand({"--render", "worlds/w/", "map.png"}, caller.Path());
    EXPECT_EQ(render.status, 1);
    EXPECT_EQ(render.err, "worlds/w/Item.db:1:1: error: File not found\n");
}

TEST(CommandsTest, AWorldFolderThatCannotBeEnteredIsStatusTwo) {
    for (const char* command : {"--check", "--render"}) {
        std::vector<std::string> args{command, "/nonexistent/quarnby-world"};
        // Without a picture name the render would end with status 2 for that reason, and the
        // status would say nothing about the folder.
        if (std::string(command) == "--render") args.push_back("map.png");
        const CommandResult result = RunCommand(args, fs::temp_directory_path());
        EXPECT_EQ(result.status, 2) << command;
        EXPECT_NE(result.err.find("/nonexistent/quarnby-world"), std::string::npos) << result.err;
    }
}

// A world in caller/w of eleven rows of grass but for rock at cell (7, 4), whose picture is missing.
void WriteWorldWithoutRock(const TempWorld& caller) {
    // Each entry takes six lines with its picture on the third, and map fields select entries by
    // position: 000 is Grass, 001 is Rock.
    caller.Write("w/Item.db", CrLf({"Grass", "", "grass.bmp", "0", "", "", "Rock", "", "rock.bmp", "1", "", ""}));
    std::vector<std::string> rows(11, "000 000 000 000 000 000 000 000 000 000 000");
    // A field is three digits and a space, so column 7 starts at offset 7 * 4 = 28.
    rows[4].replace(28, 3, "001");
    caller.Write("w/World.map", CrLf(rows));
    caller.Write("w/graphic/grass.bmp", test_support::SolidBmp24(64, 64, 0x30A030));
    caller.Write("w/graphic/knight.bmp", test_support::SolidBmp24(64, 64, 0xFF00FF));
}

TEST(CommandsTest, RenderNamesAFailingCellFromTheCallersFolder) {
    TempWorld caller;
    WriteWorldWithoutRock(caller);
    const CommandResult result = RunCommand({"--render", "w", "map.png"}, caller.Path());
    EXPECT_EQ(result.status, 1);
    // Places count from 1 and cells from 0: row 4 at offset 28 is reported as 5:29, but as cell
    // (7, 4).
    EXPECT_EQ(result.err,
              "w/World.map:5:29: error: cell (7, 4): Cannot open file graphic\\rock.bmp: the tile pass fails with "
              "\"Fel i programet!\"\n");
    // A failing cell still leaves a picture of full width, 11 cells of 64 pixels, whereas a
    // failing Item.db leaves none.
    EXPECT_EQ(pngio::ReadPng((caller.Path() / "map.png").string()).Width, 704);
}

// A world folder alone is not taken for the picture to write; a file that is not a PNG picture,
// or is inside the world's folder, is not written over: one line, status 2, the file as it was.
TEST(CommandsTest, RenderRefusesToWriteOverWhatIsNotAPicture) {
    TempWorld caller;
    WriteWorldWithoutRock(caller);
    const CommandResult lone = RunCommand({"--render", "w"}, caller.Path());
    EXPECT_EQ(lone.status, 2);
    EXPECT_EQ(lone.err.substr(0, lone.err.find('\n')), "Quarnby: --render needs the PNG file to write");
    EXPECT_TRUE(fs::is_directory(caller.Path() / "w"));

    const std::string map = FileText(caller.Path() / "w/World.map");
    const CommandResult own = RunCommand({"--render", "w", "w/World.map"}, caller.Path());
    EXPECT_EQ(own.status, 2);
    const std::string inside =
        "it is inside the world's folder, whose files the map picture never replaces; write "
        "it elsewhere\n";
    EXPECT_EQ(own.err, "Quarnby: will not write over w/World.map: " + inside);
    EXPECT_EQ(FileText(caller.Path() / "w/World.map"), map);

    // The map maker's own art, a PNG picture that no record names: decided before drawing, so
    // no cell's line either.
    const std::vector<std::uint32_t> pixels(4, 0x123456);
    pngio::WritePng((caller.Path() / "w/sketch.png").string(), pixels.data(), 2, 2, 2);
    const std::string sketch = FileText(caller.Path() / "w/sketch.png");
    const CommandResult art = RunCommand({"--render", "w", "w/sketch.png"}, caller.Path());
    EXPECT_EQ(art.status, 2);
    EXPECT_EQ(art.err, "Quarnby: will not write over w/sketch.png: " + inside);
    EXPECT_EQ(FileText(caller.Path() / "w/sketch.png"), sketch);

    caller.Write("notes.txt", std::string("my notes"));
    const CommandResult text = RunCommand({"--render", "w", "notes.txt"}, caller.Path());
    EXPECT_EQ(text.status, 2);
    EXPECT_EQ(text.err, "Quarnby: will not write over notes.txt: it is not a PNG picture\n");
    EXPECT_EQ(FileText(caller.Path() / "notes.txt"), "my notes");
}

}  // namespace
}  // namespace e2e
