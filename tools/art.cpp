/*
 * Supplies the repeatable random numbers, the pixel canvas and the shadow colours that pictures
 * are drawn with. A sequence starts from a name and a variant and then depends on how many numbers
 * have been drawn, so adding or dropping a draw changes what follows it. Sprites stay in art
 * pixels until Upscaled makes a copy in screen pixels.
 */
#include "art.h"

#include <algorithm>
#include <utility>

namespace art {

Rng Rng::For(std::string_view name, int variant) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the name
    for (const char c : name) h = (h ^ std::uint8_t(c)) * 1099511628211ull;
    // Variant 0 leaves the name's hash as it is.
    Rng rng(h ^ (std::uint64_t(variant) * 0x9E3779B97F4A7C15ull));
    rng.Next();
    return rng;
}

std::uint64_t Rng::Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

Sprite::Sprite(int width, int height, std::uint32_t fill)
    : width_(width), height_(height), pixels_(std::size_t(width) * height, fill) {}

void Sprite::FillRect(int x0, int y0, int x1, int y1, std::uint32_t c) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) Set(x, y, c);
}

void Sprite::CopyRows(const Sprite& source, int fromRow, int rows, int toRow) {
    // Rows go from the top down, so copying a sprite onto itself a few rows lower would read rows
    // already overwritten.
    const int w = std::min(width_, source.width_);
    for (int r = 0; r < rows; ++r)
        for (int x = 0; x < w; ++x)
            if (source.Inside(x, fromRow + r)) Set(x, toRow + r, source.Get(x, fromRow + r));
}

RgbImage Sprite::Upscaled() const {
    RgbImage image(width_ * kScale, height_ * kScale);
    // Integer division repeats each art pixel: with kScale 2, x 6 and 7 both read art x 3.
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) image.at(x, y) = Get(x / kScale, y / kScale);
    return image;
}

std::uint32_t Shaded(std::uint32_t c) {
    using namespace colour;
    static constexpr std::pair<std::uint32_t, std::uint32_t> kSteps[] = {
        {kGrassTip, kGrassDark}, {kGrassLight, kGrassDark},   {kGrass, kGrassShadow}, {kGrassDark, kGrassShadow},
        {kSandBright, kSand},    {kSandLight, kSandDark},     {kSand, kSandDark},     {kSandDark, kBank},
        {kDirtLight, kDirt},     {kDirt, kDirtDark},          {kDirtDark, kBankDark}, {kWaterShallow, kWater},
        {kWater, kWaterDeep},    {kWaterFoam, kWaterShallow}, {kWhite, kSandLight},   {kYellow, kGoldDark},
        {kPurple, kBlueDark},    {kRed, kRoofDark},           {kOrange, kDirt},       {kStoneLight, kStone},
        {kStone, kStoneDark},    {kBank, kBankDark},
    };
    // One step a call: kGrassTip gives kGrassDark, and shading that gives kGrassShadow, which has
    // no entry and stays.
    for (const auto& [from, to] : kSteps)
        if (from == c) return to;
    return c;
}

}  // namespace art
