// A long run: ten thousand frames with the knight walking over the whole map, through the
// message loop as in play. No message box may appear and memory must stay flat.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/bmp_builder.h"
#include "testing/headless_game.h"
#include "testing/sanitizers.h"

using namespace test_support;
using namespace toolkit;  // the toolkit's helpers under test

namespace {

// Instrumented frames are several times slower, so half as many run under AddressSanitizer;
// the leak checker at exit watches memory there, and its quarantine of freed blocks makes the
// resident size grow by design.
constexpr int kFrames = kAddressSanitizer ? 5000 : 10000;
constexpr bool kCheckResidentSize = !kAddressSanitizer;
constexpr int kSettleFrames = 1000;  // caches and buffers have reached their size by then
constexpr std::int64_t kMaxGrowth = 2 * 1024 * 1024;

// Resident memory of this process in bytes.
std::int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// The sample world when it is there, else a small one made here with pictures of three heights.
void MakeWorld(const TempWorld& world) {
    const std::filesystem::path sample = std::filesystem::path(QUARNBY_SOURCE_DIR) / "world";
    if (std::filesystem::exists(sample / "World.map") && std::filesystem::exists(sample / "Item.db")) {
        world.CopyFrom(sample);
        return;
    }
    world.Write("Item.db", CrLf({"Grass", "", "grass.bmp", "0", "", "", "Tree", "", "tree.bmp", "1", "", "", "Stone",
                                 "", "stone.bmp", "2", "", ""}));
    std::string map;
    for (int r = 0; r < kMapSize; ++r) {
        for (int c = 0; c < kMapSize; ++c) map += (c ? " 00" : "00") + std::to_string((r + 2 * c) % 3);
        map += "\r\n";
    }
    world.Write("World.map", map);
    world.Write("graphic/grass.bmp", SolidBmp24(64, 64, 0x20A020));
    world.Write("graphic/tree.bmp", SolidBmp24(64, 96, 0x105010));
    world.Write("graphic/stone.bmp", SolidBmp24(64, 32, 0x808080));
    world.Write("graphic/knight.bmp",
                MakeBmp24(64, 64, [](int x, int y) { return x > 16 && x < 48 && y > 8 ? 0xC0C0C0u : 0xFFFFFFu; }));
}

// One sweep there and back: to the top-left corner, then rows of steps right and left going
// down to the bottom edge, then the same going up. The knight stops at the map's edges, so
// extra presses there only test that it stays.
std::vector<Word> WalkingRoute() {
    std::vector<Word> route;
    const auto press = [&](Word key, int times) { route.insert(route.end(), times, key); };
    press(VK_UP, 25);
    press(VK_LEFT, 35);
    for (const Word vertical : {VK_DOWN, VK_UP})
        for (int band = 0; band < 5; ++band) {
            press(VK_RIGHT, 62);
            press(vertical, 7);
            press(VK_LEFT, 62);
            press(vertical, 7);
        }
    return route;
}

TEST(SoakTest, FramesWhileTheKnightWalksTheWholeMapShowNoBoxAndKeepMemoryFlat) {
    HeadlessGame game;
    MakeWorld(game.world);
    game.Start();
    TestSystem& system = game.system;
    TApplication& app = *game.app;
    ASSERT_TRUE(system.boxes.empty()) << system.boxes[0].text;

    const std::vector<Word> route = WalkingRoute();
    int minX = Form1->KnightX, maxX = minX, minY = Form1->KnightY, maxY = minY;
    int maxScrollX = 0, maxScrollY = 0;
    std::int64_t settled = 0;
    int presented = 0;
    for (int frame = 0; frame < kFrames && system.boxes.empty() && !app.Terminated(); ++frame) {
        if (frame == kSettleFrames) settled = ResidentBytes();
        system.Key(route[std::size_t(frame) % route.size()]);
        app.HandleMessage();  // the key press
        app.HandleMessage();  // the idle step: one frame
        presented += int(system.presented.size());
        system.presented.clear();  // the records would grow as memory that is not leaked
        system.log.clear();
        minX = std::min(minX, Form1->KnightX);
        maxX = std::max(maxX, Form1->KnightX);
        minY = std::min(minY, Form1->KnightY);
        maxY = std::max(maxY, Form1->KnightY);
        maxScrollX = std::max(maxScrollX, Form1->ScrollX);
        maxScrollY = std::max(maxScrollY, Form1->ScrollY);
    }
    ASSERT_TRUE(system.boxes.empty()) << system.boxes[0].text;
    EXPECT_FALSE(app.Terminated());
    EXPECT_TRUE(system.events.empty());
    // The walk reached every edge of the knight's range and scrolled the view.
    EXPECT_LE(minX, 0);
    EXPECT_GE(maxX, 576);
    EXPECT_LE(minY, 0);
    EXPECT_GE(maxY, 576);
    EXPECT_GT(maxScrollX, 0);
    EXPECT_GT(maxScrollY, 0);
    EXPECT_EQ(presented, kFrames);
    if (kCheckResidentSize) {
        const std::int64_t growth = ResidentBytes() - settled;
        ::testing::Test::RecordProperty("resident_growth_bytes", std::to_string(growth));
        EXPECT_LT(growth, kMaxGrowth);
    }
}

}  // namespace
