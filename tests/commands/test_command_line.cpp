// The command line: which world, which command, and the usage errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_line.h"
#include "testing/temp_world.h"

namespace {

using commands::TAction;

// One accepted command line and the fields ParseCommandLine must return for it. The last two
// members have defaults, so a case without --render can stop after the world and still check that
// the output stays empty and the scale stays 1.
struct LineCase {
    std::vector<std::string_view> args;
    TAction action;
    std::string world;
    std::string output = {};
    int scale = 1;
};

TEST(CommandLine, ReadsTheWorldAndTheCommand) {
    // After --render a single name is the output file; of two names the first is the world, so
    // "w", "out.png" gives world "w" and output "out.png". The scale may be its own argument or
    // follow an equals sign.
    const LineCase cases[] = {
        {{}, TAction::Play, ""},
        {{"worlds/forest"}, TAction::Play, "worlds/forest"},
        {{"--", "--check"}, TAction::Play, "--check"},  // "--" ends the options
        {{"-"}, TAction::Play, "-"},                    // a lone dash is a name
        {{"--check"}, TAction::Check, ""},
        {{"w", "--check"}, TAction::Check, "w"},  // options anywhere
        {{"--render", "out.png"}, TAction::Render, "", "out.png"},
        {{"--render", "w", "out.png", "--scale", "3"}, TAction::Render, "w", "out.png", 3},
        {{"--scale=8", "--render", "out.png"}, TAction::Render, "", "out.png", 8},
        {{"--help", "w", "x"}, TAction::Help, ""},  // help needs no world
        {{"-h"}, TAction::Help, ""},
        {{"--version"}, TAction::Version, ""},
    };
    for (const LineCase& c : cases) {
        const commands::TCommandLine line = commands::ParseCommandLine(c.args);
        // All cases share the expectations below, so the printed arguments are what tells a
        // failing case from the others.
        const std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(line.Action, c.action) << shown;
        EXPECT_EQ(line.World, c.world) << shown;
        EXPECT_EQ(line.Output, c.output) << shown;
        EXPECT_EQ(line.Scale, c.scale) << shown;
    }
}

TEST(CommandLine, RefusesWhatItCannotDo) {
    // The scale's upper bound is pinned from both sides: 8 is accepted in the test above and 9
    // throws here. "2x" shows that a number with trailing text is refused, not cut to 2.
    const std::vector<std::vector<std::string_view>> cases = {
        {"--bogus"},
        {"-x"},
        {"a", "b"},         // one world only
        {"--render"},       // no output file
        {"--render", "."},  // a world folder and no output file
        {"--render", "a", "b", "c"},
        {"--render", "out.png", "--scale", "0"},
        {"--render", "out.png", "--scale", "9"},
        {"--render", "out.png", "--scale", "2x"},
        {"--render", "out.png", "--scale"},
        {"--scale", "2", "w"},  // scale without render
        {"--check", "--render", "out.png"},
        {"--check=yes"},
    };
    for (const auto& args : cases)
        EXPECT_THROW(commands::ParseCommandLine(args), commands::TUsageError) << ::testing::PrintToString(args);
}

TEST(CommandLine, HelpNamesEveryCommandAndTheExitStatuses) {
    const std::string help = commands::HelpText("Quarnby");
    for (const char* word : {"--check", "--render", "--scale", "--version", "arrow keys", "Exit status"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

// A world named by a file: what the map maker most likely meant, with the system's reason.
TEST(EnterWorld, SaysWhatAWorldNamedByAFileMeans) {
    // Built before any name is tried, because the relative names below are looked up from the
    // current folder and must be found among this world's files.
    test_support::TempWorld world;
    world.Write("forest.zip", std::string("PK\x03\x04"));
    world.Write("forest/World.map", std::string("000\r\n"));
    const std::filesystem::path before = std::filesystem::current_path();
    // Turns the outcome into text to compare. A name that is wrongly accepted gives "entered" and
    // so fails the comparison; an exception of another type leaves the lambda and fails the test.
    const auto message = [](const std::string& name) {
        try {
            commands::EnterWorld(name);
        } catch (const commands::TUsageError& error) {
            return std::string(error.what());
        }
        return std::string("entered");
    };
    EXPECT_EQ(message("forest.zip"),
              "cannot enter the world folder 'forest.zip': Not a directory; it is a ZIP archive: unpack it, and name "
              "the folder it gives");
    EXPECT_EQ(message("forest/World.map"),
              "cannot enter the world folder 'forest/World.map': Not a directory; it is a file of the world: name its "
              "folder, 'forest'");
    // A name that does not exist gets the system's reason alone, with no hint after it.
    EXPECT_EQ(message("nowhere"), "cannot enter the world folder 'nowhere': No such file or directory");
    // A refused name must not move the process to another folder, or later relative paths would
    // resolve from the wrong place.
    EXPECT_EQ(std::filesystem::current_path(), before);
}

}  // namespace
