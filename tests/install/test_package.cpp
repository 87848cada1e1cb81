// The game as the Debian package installs it, unpacked below QUARNBY_PACKAGE_ROOT: started as
// its desktop entry says, from a folder without a world, it plays the installed sample world;
// started by hand there with no argument, it keeps the usual rule and reads that folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Before the harness: X11's macros would clash with the generator's names.
#include "sample_world.h"

#include "expect.h"
#include "session.h"
#include "testing/temp_world.h"

namespace e2e {
namespace {

const std::filesystem::path kRoot = QUARNBY_PACKAGE_ROOT;

// The Exec key's words; the package's paths hold no character that needs quoting.
std::vector<std::string> DesktopExec() {
    std::ifstream in(kRoot / "usr/share/applications/quarnby.desktop");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Exec=", 0) != 0) continue;
        std::istringstream words(line.substr(5));
        std::vector<std::string> result;
        for (std::string word; words >> word;) result.push_back(word);
        return result;
    }
    return {};
}

// Viewable top-level windows whose name is `name`, in the order they were made.
std::vector<Window> WindowsNamed(XClient& x, const std::string& name) {
    std::vector<Window> found;
    for (const Window window : x.CreatedWindows()) {
        const auto geometry = x.WindowGeometry(window);
        if (geometry && geometry->viewable && x.WindowName(window) == name) found.push_back(window);
    }
    return found;
}

// The sample world's first frame as its generator paints the map: the view at the map's
// top-left corner, the knight centred in the 648 x 507 client, window colour beyond the buffer.
Image SampleWorldFirstFrame() {
    constexpr int kKnightX = 648 / 2 - 32, kKnightY = 507 / 2 - 32;
    const RgbImage map = sample_world::Render(sample_world::Make(false), kKnightX, kKnightY);
    Image frame = Image::Filled(648, 507, kBtnFace);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) frame.Set(x, y, map.at(x, y));
    return frame;
}

TEST(PackageTest, DesktopEntryPlaysTheInstalledSampleWorldFromAFolderWithoutAWorld) {
    const std::vector<std::string> exec = DesktopExec();
    ASSERT_EQ(exec.size(), 2u) << "the desktop entry's Exec should name the program and the world";
    EXPECT_EQ(exec[0], "/usr/games/quarnby");
    EXPECT_EQ(exec[1], "/usr/share/games/quarnby/world");
    const std::filesystem::path program = kRoot / exec[0].substr(1), world = kRoot / exec[1].substr(1);
    ASSERT_TRUE(std::filesystem::exists(world / "World.map")) << world;

    test_support::TempWorld empty;
    E2eSession session(empty.Path());
    session.Start(program, {world.string()});
    ASSERT_NE(session.WaitForMainWindow(), 0u) << session.Stderr();
    EXPECT_TRUE(ShowsFrame(session, SampleWorldFirstFrame()));
    EXPECT_TRUE(session.MessageBoxes().empty());
    session.Close();
    EXPECT_TRUE(EndedWith(session.WaitForExit(), 0));
    EXPECT_EQ(session.Stderr(), "");
}

// The title comes from the program file's name, so the installed quarnby's boxes say "quarnby"
// while the main window keeps its caption.
TEST(PackageTest, StartedByHandWithoutAnArgumentItReadsItsOwnFolderAndNotTheInstalledWorld) {
    test_support::TempWorld empty;
    E2eSession session(empty.Path());
    session.Start(kRoot / "usr/games/quarnby", {});
    std::vector<Window> boxes;
    ASSERT_TRUE(WaitUntil([&] {
        boxes = WindowsNamed(session.X(), "quarnby");
        return !boxes.empty();
    })) << "no error box; "
        << session.Stderr();
    const Window main = session.MainWindow();
    ASSERT_NE(main, 0u);
    EXPECT_FALSE(session.X().WasEverMapped(main));
    session.DismissWithEnter(boxes.front());
    ASSERT_NE(session.WaitForMainWindow(), 0u);
    // No world was loaded: no back buffer, only the window colour.
    EXPECT_TRUE(ShowsFrame(session, Image::Filled(648, 507, kBtnFace)));
    session.Close();
    EXPECT_TRUE(EndedWith(session.WaitForExit(), 0));
}

}  // namespace
}  // namespace e2e
