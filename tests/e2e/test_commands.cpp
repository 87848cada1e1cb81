// The commands that need no display, through the real program run without one: the check and
// the map picture with their exit statuses.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands.h"
#include "png/png_file.h"
#include "testing/temp_world.h"

namespace e2e {
namespace {

using test_support::CrLf;
using test_support::TempWorld;

namespace fs = std::filesystem;

const fs::path kSampleWorld = fs::path(QUARNBY_SOURCE_DIR) / "world";

TEST(CommandsTest, TheSampleWorldChecksCleanWithoutADisplay) {
    const CommandResult result = RunCommand({"--check", kSampleWorld.string()}, fs::temp_directory_path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "0 errors, 0 hints, 0 warnings: the game loads the world and draws every frame\n");
    EXPECT_EQ(result.err, "");
}

// The picture's name is taken in the caller's folder, not in the world's.
TEST(CommandsTest, RenderWritesTheScaledPictureWhereTheCallerIs) {
    TempWorld caller;
    const CommandResult result = RunCommand({"--render", "--scale", "2", kSampleWorld.string(), "map.png"}, caller.Path());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const pngio::TPngImage made = pngio::ReadPng((caller.Path() / "map.png").string());
    const pngio::TPngImage committed = pngio::ReadPng(QUARNBY_SOURCE_DIR "/docs/world-map.png");
    ASSERT_EQ(made.Width, 2 * committed.Width);
    ASSERT_EQ(made.Height, 2 * committed.Height);
    int differ = 0;
    for (int y = 0; y < made.Height; ++y)
        for (int x = 0; x < made.Width; ++x)
            differ += made.Pixels[std::size_t(y * made.Width + x)] !=
                      committed.Pixels[std::size_t((y / 2) * committed.Width + x / 2)];
    EXPECT_EQ(differ, 0);
}

TEST(CommandsTest, ABadScaleIsAUsageErrorAndWritesNothing) {
    TempWorld caller;
    for (const char* scale : {"0", "9", "two", "-1"}) {
        const CommandResult result = RunCommand({"--render", "--scale", scale, kSampleWorld.string(), "map.png"},
                                                caller.Path());
        EXPECT_EQ(result.status, 2) << scale;
        EXPECT_NE(result.err.find("--scale"), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(caller.Path() / "map.png"));
    }
}

TEST(CommandsTest, RenderOfAWorldWhoseItemDbFailsDrawsNothing) {
    TempWorld world;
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
    EXPECT_EQ(check.out,
              "worlds/w/Item.db:1:1: error: File not found\n"
              "1 error, 0 hints, 0 warnings: the game stops loading with \"File not found\"\n");
    const CommandResult render = RunCommand({"--render", "worlds/w/", "map.png"}, caller.Path());
    EXPECT_EQ(render.status, 1);
    EXPECT_EQ(render.err, "worlds/w/Item.db:1:1: error: File not found\n");
}

TEST(CommandsTest, AWorldFolderThatCannotBeEnteredIsStatusTwo) {
    for (const char* command : {"--check", "--render"}) {
        std::vector<std::string> args{command, "/nonexistent/quarnby-world"};
        if (std::string(command) == "--render") args.push_back("map.png");
        const CommandResult result = RunCommand(args, fs::temp_directory_path());
        EXPECT_EQ(result.status, 2) << command;
        EXPECT_NE(result.err.find("/nonexistent/quarnby-world"), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace e2e
