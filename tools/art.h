// Pixel-art basics for the sample world: one palette, a seeded random source, and a canvas
// of art pixels that become 2 x 2 screen pixels.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "bmp_writer.h"

namespace art {

constexpr int kScale = 2;  // screen pixels per art pixel, each way
constexpr int kCell = 32;  // a 64-pixel tile, in art pixels

// The world's palette, 0x00RRGGBB. Light falls from the upper left.
namespace colour {
constexpr std::uint32_t kGrassShadow = 0x2c5628;
constexpr std::uint32_t kGrassDark = 0x3b7331;
constexpr std::uint32_t kGrass = 0x4c8a39;
constexpr std::uint32_t kGrassLight = 0x62a344;
constexpr std::uint32_t kGrassTip = 0x85bf58;

constexpr std::uint32_t kLeafOutline = 0x1b3d24;
constexpr std::uint32_t kLeafDark = 0x24572f;
constexpr std::uint32_t kLeaf = 0x33763a;
constexpr std::uint32_t kLeafLight = 0x4c9744;
constexpr std::uint32_t kLeafTip = 0x76b956;
constexpr std::uint32_t kNeedleDark = 0x1d4a3a;
constexpr std::uint32_t kNeedle = 0x2a6448;
constexpr std::uint32_t kNeedleLight = 0x3f8256;

constexpr std::uint32_t kBarkDark = 0x442a1a;
constexpr std::uint32_t kBark = 0x674126;
constexpr std::uint32_t kBarkLight = 0x8a5c35;

constexpr std::uint32_t kDirtDark = 0x7a5634;
constexpr std::uint32_t kDirt = 0x9c7548;
constexpr std::uint32_t kDirtLight = 0xb8915e;

constexpr std::uint32_t kSandDark = 0xbf9c62;
constexpr std::uint32_t kSand = 0xd8bb80;
constexpr std::uint32_t kSandLight = 0xe8d29c;
constexpr std::uint32_t kSandBright = 0xf4e6bc;

constexpr std::uint32_t kWaterDeep = 0x24548f;
constexpr std::uint32_t kWater = 0x2f6cad;
constexpr std::uint32_t kWaterShallow = 0x4a8fcb;
constexpr std::uint32_t kWaterFoam = 0x9ccfec;
constexpr std::uint32_t kBankDark = 0x6e5636;
constexpr std::uint32_t kBank = 0x9a7f52;

constexpr std::uint32_t kStoneOutline = 0x34363f;
constexpr std::uint32_t kStoneDark = 0x555a66;
constexpr std::uint32_t kStone = 0x7a808c;
constexpr std::uint32_t kStoneLight = 0xa2a8b2;
constexpr std::uint32_t kStoneBright = 0xc9ced6;
constexpr std::uint32_t kMoss = 0x6c8a3c;

constexpr std::uint32_t kWoodDark = 0x553619;
constexpr std::uint32_t kWood = 0x86592d;
constexpr std::uint32_t kWoodLight = 0xac7d44;

constexpr std::uint32_t kRoofDark = 0x6a1f24;
constexpr std::uint32_t kRoof = 0x9e3030;
constexpr std::uint32_t kRoofLight = 0xc85240;

constexpr std::uint32_t kGold = 0xe0b038;
constexpr std::uint32_t kGoldDark = 0xa87a22;
constexpr std::uint32_t kBlue = 0x2f55a4;
constexpr std::uint32_t kBlueDark = 0x203a75;
constexpr std::uint32_t kRed = 0xc03a36;
constexpr std::uint32_t kWhite = 0xf2efe6;
constexpr std::uint32_t kYellow = 0xf2d23c;
constexpr std::uint32_t kPurple = 0x9a62c8;
constexpr std::uint32_t kOrange = 0xe88a2e;
constexpr std::uint32_t kBlack = 0x18161e;
constexpr std::uint32_t kMagenta = 0xff00ff;  // the knight's transparent background
}  // namespace colour

// SplitMix64: the same numbers on every machine, unlike the standard distributions.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    // A seed from a name and a number, so every picture has its own fixed sequence.
    static Rng For(std::string_view name, int variant);
    std::uint64_t Next();
    int Below(int n) { return int(Next() % std::uint64_t(n)); }  // 0 to n - 1
    bool Chance(int percent) { return Below(100) < percent; }
    double Unit() { return double(Next() >> 11) / double(std::uint64_t{1} << 53); }  // 0 to 1

private:
    std::uint64_t state_;
};

// Art pixels, top row first. Writes outside the canvas are ignored.
class Sprite {
public:
    Sprite(int width, int height, std::uint32_t fill = 0);
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    std::uint32_t Get(int x, int y) const { return pixels_[std::size_t(y) * width_ + x]; }
    void Set(int x, int y, std::uint32_t c) {
        if (Inside(x, y)) pixels_[std::size_t(y) * width_ + x] = c;
    }
    void FillRect(int x0, int y0, int x1, int y1, std::uint32_t c);  // x1, y1 excluded
    // Copies rows [fromRow, fromRow + rows) of source to rows [toRow, ...) of this one.
    void CopyRows(const Sprite& source, int fromRow, int rows, int toRow);
    RgbImage Upscaled() const;

private:
    int width_;
    int height_;
    std::vector<std::uint32_t> pixels_;
};

// The palette colour one step darker, as shadow on it looks; others stay.
std::uint32_t Shaded(std::uint32_t c);

}  // namespace art
