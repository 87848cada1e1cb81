// The world check and the map picture on arbitrary data files, each compared with what the
// game itself does with them: the check passes a world exactly when the game loads it and
// draws its first frame (which loads every cell) without a message, and the picture then
// draws every cell; when that frame fails, the picture marks a cell.
// Input as the world target's: "Item.db", the two bytes 0xFF 0xFF, then "World.map".
#include <sstream>
#include <string>
#include <string_view>

#include "commands/check.h"
#include "commands/render.h"
#include "fuzz_report.h"
#include "testing/bmp_builder.h"
#include "testing/headless_game.h"

namespace {

using namespace test_support;

struct CheckFixture {
    HeadlessGame game;
    CheckFixture() {
        const TempWorld& world = game.world;
        world.Write("graphic/knight.bmp", SolidBmp24(8, 8, 0xFF0000));
        world.Write("graphic/a.bmp", SolidBmp24(64, 64, 0x00FF00));
        world.Write("graphic/tall.bmp", SolidBmp24(64, 96, 0x0000FF));
        world.Write("graphic/wide.bmp", SolidBmp24(96, 32, 0x808080));
        world.Write("graphic/empty.bmp", std::string());
        world.Write("graphic/text.bmp", std::string("BM but no picture"));
    }
};

std::string CheckAgainstTheGame(CheckFixture& fixture, std::string_view input) {
    const std::size_t split = input.find("\xFF\xFF");
    fixture.game.world.Write("Item.db", std::string(input.substr(0, split)));
    fixture.game.world.Write("World.map", std::string(split == std::string_view::npos ? "" : input.substr(split + 2)));

    std::ostringstream report, err;
    const int status = commands::CheckWorld(report);
    const std::string summary = report.str();
    fixture.game.Restart();
    const bool loaded = fixture.game.Good();
    if (loaded) Form1->DXTimerTimer(&Form1->DXTimer, 1);
    const bool drawn = loaded && fixture.game.Good();
    fixture.game.app.reset();
    if ((status == 0) != drawn)
        return "the check says " + std::to_string(status) + " but the game " + (drawn ? "draws" : "fails") + ":\n" +
               summary;

    TBitmap picture;
    const int drawStatus = commands::DrawWorldMap(picture, err);
    if (drawn && drawStatus != 0) return "the game draws every cell but the picture fails:\n" + err.str();
    if (loaded && !drawn && drawStatus != 1) return "the game's frame fails but the picture marks no cell";
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CheckFixture fixture;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // A picture name that leaves the world's folder could name any file of the machine.
    if (input.find("..") != std::string_view::npos) return 0;
    FuzzReport(CheckAgainstTheGame(fixture, input));
    return 0;
}
