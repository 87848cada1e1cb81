#include "tiles.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tiles {

using namespace art;
using namespace art::colour;

namespace {

constexpr double kHalf = kCell / 2.0;
// Half-widths from the middle line, in art pixels.
constexpr double kRiverWater = 8.0, kRiverBank = 9.8, kRiverRim = 10.6;
constexpr double kRoadDirt = 6.5, kRoadEdge = 7.5, kRoadRim = 8.3;

double Length(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

double SegmentDistance(double x, double y, double ax, double ay, double bx, double by) {
    const double vx = bx - ax, vy = by - ay;
    const double t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
    return Length(x - (ax + t * vx), y - (ay + t * vy));
}

// Where a point lies from the middle line of a river or road: its distance, and for straight
// pieces and bends also which side (offset, negative on the left or inner side).
struct Across {
    double distance;
    double offset;
};

Across FromMiddleLine(int links, double x, double y) {
    if (links == (kNorth | kSouth)) return {std::fabs(x - kHalf), x - kHalf};
    if (links == (kEast | kWest)) return {std::fabs(y - kHalf), y - kHalf};
    const bool bend = links == (kNorth | kEast) || links == (kNorth | kWest) || links == (kSouth | kEast) ||
                      links == (kSouth | kWest);
    if (bend) {
        // A quarter circle round the corner between the two sides: it meets each side in
        // its middle, as the straight pieces do.
        const double cx = (links & kEast) ? kCell : 0.0;
        const double cy = (links & kSouth) ? kCell : 0.0;
        const double r = Length(x - cx, y - cy);
        return {std::fabs(r - kHalf), r - kHalf};
    }
    double best = Length(x - kHalf, y - kHalf);
    const struct {
        int side;
        double x, y;
    } ends[] = {{kNorth, kHalf, 0}, {kEast, kCell, kHalf}, {kSouth, kHalf, kCell}, {kWest, 0, kHalf}};
    for (const auto& end : ends)
        if (links & end.side) best = std::min(best, SegmentDistance(x, y, kHalf, kHalf, end.x, end.y));
    return {best, best};
}

Across At(int links, int x, int y) { return FromMiddleLine(links, x + 0.5, y + 0.5); }

// A tuft of three blades with their shadow, its tip at (x, y - 1).
void Tuft(Sprite& s, int x, int y) {
    s.Set(x - 1, y, kGrassLight);
    s.Set(x, y, kGrassLight);
    s.Set(x + 1, y, kGrassLight);
    s.Set(x, y - 1, kGrassTip);
    s.Set(x - 1, y + 1, kGrassDark);
    s.Set(x + 1, y + 1, kGrassDark);
}

// Meadow grass in rows [top, top + kCell). Features keep off the edges so that any two grass
// pictures side by side meet without a seam.
void PaintGrass(Sprite& s, int top, Rng& rng, int variant) {
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x) {
            const int r = rng.Below(100);
            s.Set(x, top + y, r < 5 ? kGrassDark : r < 13 ? kGrassLight : kGrass);
        }
    const int tufts = variant == 1 ? 20 : 12;
    // Each tuft's row is drawn before its column: the order g++ gave the two draws when they were
    // the call's arguments, which the committed world keeps.
    for (int i = 0; i < tufts; ++i) {
        const int y = top + 2 + rng.Below(kCell - 4);
        Tuft(s, 2 + rng.Below(kCell - 4), y);
    }
    if (variant == 2) {  // clover: small light leaves
        for (int i = 0; i < 3; ++i) {
            const int x = 4 + rng.Below(kCell - 8), y = top + 4 + rng.Below(kCell - 8);
            s.FillRect(x, y, x + 2, y + 2, kGrassLight);
            s.Set(x, y, kGrassTip);
            s.Set(x + 2, y + 1, kGrassLight);
            s.FillRect(x, y + 2, x + 3, y + 3, kGrassDark);
        }
    }
    if (variant == 3) {  // a clump of taller grass on a darker patch
        const int cx = 9 + rng.Below(14), cy = top + 9 + rng.Below(14);
        for (int y = cy - 4; y <= cy + 4; ++y)
            for (int x = cx - 6; x <= cx + 6; ++x) {
                const double q = ((x - cx) / 6.5) * ((x - cx) / 6.5) + ((y - cy) / 4.5) * ((y - cy) / 4.5);
                if (q < 1.0 && rng.Chance(int(70 - 50 * q))) s.Set(x, y, kGrassDark);
            }
        for (int i = 0; i < 6; ++i) {
            const int y = cy - 2 + rng.Below(5);  // row first, as above
            Tuft(s, cx - 4 + rng.Below(9), y);
        }
    }
}

Sprite GrassField(std::string_view name, int seed) {
    Sprite s(kCell, kCell);
    Rng rng = Rng::For(name, seed);
    PaintGrass(s, 0, rng, seed % kGrassVariants);
    return s;
}

void ShadeEllipse(Sprite& s, double cx, double cy, double rx, double ry) {
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) {
            const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            if (dx * dx + dy * dy <= 1.0) s.Set(x, y, Shaded(s.Get(x, y)));
        }
}

void Flower(Sprite& s, int x, int y, std::uint32_t petal, std::uint32_t heart) {
    s.Set(x - 1, y, petal);
    s.Set(x + 1, y, petal);
    s.Set(x, y - 1, petal);
    s.Set(x, y + 1, petal);
    s.Set(x, y, heart);
}

struct Boulder {
    double cx, cy, rx, ry;
    bool Contains(double x, double y) const {
        const double dx = (x - cx) / rx, dy = (y - cy) / ry;
        return dx * dx + dy * dy <= 1.0;
    }
};

void PaintBoulder(Sprite& s, const Boulder& b, Rng& rng) {
    const Boulder shadow{b.cx + 1.5, b.cy + 1.5, b.rx, b.ry * 0.9};
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
            if (shadow.Contains(x + 0.5, y + 0.5) && !b.Contains(x + 0.5, y + 0.5)) s.Set(x, y, kGrassShadow);
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) {
            const double px = x + 0.5, py = y + 0.5;
            if (!b.Contains(px, py)) continue;
            const bool edge = !b.Contains(px - 1, py) || !b.Contains(px + 1, py) || !b.Contains(px, py - 1) ||
                              !b.Contains(px, py + 1);
            if (edge) {
                s.Set(x, y, kStoneOutline);
                continue;
            }
            const double nx = (px - b.cx) / b.rx, ny = (py - b.cy) / b.ry;
            const double nz = std::sqrt(std::max(0.0, 1.0 - nx * nx - ny * ny));
            const double light = -0.55 * nx - 0.65 * ny + 0.52 * nz + (rng.Unit() - 0.5) * 0.12;
            std::uint32_t c = light > 0.78   ? kStoneBright
                              : light > 0.5  ? kStoneLight
                              : light > 0.15 ? kStone
                                             : kStoneDark;
            if (ny < -0.35 && nx < 0.4 && rng.Chance(22)) c = kMoss;
            s.Set(x, y, c);
        }
    // A crack across the lit face.
    int x = int(b.cx - b.rx * 0.2), y = int(b.cy - b.ry * 0.1);
    for (int i = 0; i < int(b.rx * 0.6); ++i, ++x) {
        if (b.Contains(x + 1.5, y + 0.5)) s.Set(x, y, kStoneDark);
        if (rng.Chance(45)) ++y;
    }
}

// Smooth noise from 0 to 1 over the map's art pixels, the same wherever it is asked.
double WorldNoise(int x, int y, int spacing) {
    auto lattice = [](int ix, int iy) {
        std::uint64_t h =
            std::uint64_t(std::uint32_t(ix)) * 0x9E3779B1u ^ std::uint64_t(std::uint32_t(iy)) * 0x85EBCA77u;
        h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
        h = (h ^ (h >> 12)) * 0x297A2D39u;
        return double((h ^ (h >> 15)) & 0xFFFF) / 65535.0;
    };
    const int ix = x / spacing, iy = y / spacing;  // the map's art pixels are never negative
    auto smooth = [](double t) { return t * t * (3 - 2 * t); };
    const double fx = smooth(double(x % spacing) / spacing), fy = smooth(double(y % spacing) / spacing);
    const double top = lattice(ix, iy) * (1 - fx) + lattice(ix + 1, iy) * fx;
    const double bottom = lattice(ix, iy + 1) * (1 - fx) + lattice(ix + 1, iy + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

// Copies what the cell above shows in its lower `rows` rows to the top of a tall picture.
Sprite TallPicture(int height, const Sprite& above) {
    Sprite s(kCell, height);
    const int rows = height - kCell;
    s.CopyRows(above, above.Height() - rows, rows, 0);
    return s;
}

// A blob of leaves lit from the upper left.
struct LeafBall {
    double cx, cy, r;
};

void PaintCrown(Sprite& s, const LeafBall* balls, int count, Rng& rng) {
    auto inside = [&](double x, double y) {
        for (int i = 0; i < count; ++i)
            if (Length(x - balls[i].cx, y - balls[i].cy) <= balls[i].r) return true;
        return false;
    };
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) {
            const double px = x + 0.5, py = y + 0.5;
            if (!inside(px, py)) continue;
            if (!inside(px - 1, py) || !inside(px + 1, py) || !inside(px, py - 1) || !inside(px, py + 1)) {
                s.Set(x, y, kLeafOutline);
                continue;
            }
            // The ball the point lies deepest in gives the surface's slope.
            double bestZ = -1, nx = 0, ny = 0;
            for (int i = 0; i < count; ++i) {
                const double dx = (px - balls[i].cx) / balls[i].r, dy = (py - balls[i].cy) / balls[i].r;
                const double z = 1.0 - dx * dx - dy * dy;
                if (z > bestZ) {
                    bestZ = z;
                    nx = dx;
                    ny = dy;
                }
            }
            const double nz = std::sqrt(std::max(0.0, bestZ));
            const double light = -0.5 * nx - 0.62 * ny + 0.6 * nz + (rng.Unit() - 0.5) * 0.3;
            std::uint32_t c = light > 0.72   ? kLeafLight
                              : light > 0.35 ? kLeaf
                              : light > 0.05 ? kLeafDark
                                             : kLeafOutline;
            if (c == kLeafLight && rng.Chance(18)) c = kLeafTip;
            s.Set(x, y, c);
        }
}

void PaintTrunk(Sprite& s, int x0, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        s.Set(x0, y, kBarkLight);
        s.Set(x0 + 1, y, kBark);
        s.Set(x0 + 2, y, kBark);
        s.Set(x0 + 3, y, kBarkDark);
    }
    s.Set(x0 - 1, y1 - 1, kBark);  // roots
    s.Set(x0 + 4, y1 - 1, kBarkDark);
}

void PaintPine(Sprite& s, Rng& rng) {
    const struct {
        int apex, base;
        double halfWidth;
    } tiers[] = {{20, 37, 13.5}, {11, 28, 10.5}, {3, 19, 7.5}};
    for (const auto& tier : tiers) {
        for (int y = tier.apex; y <= tier.base + 1; ++y)
            for (int x = 0; x < kCell; ++x) {
                const double t = double(y - tier.apex) / (tier.base - tier.apex);
                const double half = std::min(t, 1.0) * tier.halfWidth + 0.6;
                const double u = (x + 0.5 - kHalf) / half;  // -1 at the left edge, 1 at the right
                if (std::fabs(u) > 1.0) continue;
                // The skirt hangs down in points.
                const int skirt = tier.base - (((x + 1) % 3 == 0) ? 0 : 1);
                if (y > skirt) continue;
                const bool edge = std::fabs(u) > 1.0 - 1.0 / half || y == skirt || y == tier.apex;
                std::uint32_t c = u < -0.35 ? kNeedleLight : u < 0.35 ? kNeedle : kNeedleDark;
                if (edge)
                    c = kLeafOutline;
                else if (rng.Chance(10))
                    c = c == kNeedleLight ? kLeafTip : kNeedleDark;
                s.Set(x, y, c);
            }
        // The tier casts a shadow on the one below.
        for (int x = 0; x < kCell; ++x)
            if (s.Get(x, std::min(tier.base + 1, s.Height() - 1)) == kNeedle) s.Set(x, tier.base + 1, kNeedleDark);
    }
}

// Stone courses seen from the front: mortar between rows of bricks laid in bond.
bool Mortar(int x, int y, int courseTop) {
    const int course = (y - courseTop) / 3;
    const int row = (y - courseTop) % 3;
    return row == 2 || (x + (course % 2) * 3) % 6 == 0;
}

// A stretch of curtain wall from x0 to x1 (excluded) whose face ends on row `bottom`.
void PaintWallStretch(Sprite& s, int x0, int x1, int bottom, Rng& rng) {
    const int faceTop = bottom - 24, walkTop = faceTop - 4, merlonTop = walkTop - 3;
    for (int x = x0; x < x1; ++x) {
        s.Set(x, walkTop - 1, kStoneDark);  // the walk's back edge
        for (int y = walkTop; y < faceTop; ++y) s.Set(x, y, y == walkTop ? kStoneBright : kStoneLight);
        for (int y = faceTop; y <= bottom; ++y) {
            std::uint32_t c = Mortar(x, y, faceTop) ? kStoneDark : kStone;
            if (c == kStone && rng.Chance(8)) c = kStoneLight;
            if (y == faceTop) c = kStoneOutline;  // shadow under the walk's lip
            if (y >= bottom - 1 && c == kStone && rng.Chance(30)) c = kMoss;
            s.Set(x, y, c);
        }
        s.Set(x, bottom + 1, kGrassShadow);
        // Merlons stand on the front edge of the walk, with gaps between them.
        const int m = (x + 1) % 6;
        if (m < 4) {
            for (int y = merlonTop; y < faceTop + 1; ++y) {
                std::uint32_t c = m == 0 ? kStoneLight : m == 3 ? kStoneDark : kStone;
                if (y == merlonTop) c = kStoneBright;
                s.Set(x, y, c);
            }
            s.Set(x, merlonTop - 1, kStoneOutline);
        }
    }
}

// A square pillar that closes the wall's end, a little taller than the wall.
void PaintPillar(Sprite& s, int x0, int bottom) {
    const int top = bottom - 33;
    for (int x = x0; x < x0 + 7; ++x) {
        s.Set(x, top - 1, kStoneOutline);
        for (int y = top; y <= bottom; ++y) {
            std::uint32_t c = x == x0 ? kStoneLight : x == x0 + 6 ? kStoneDark : kStone;
            if (y < top + 3)
                c = y == top ? kStoneBright : kStoneLight;  // the cap, seen from above
            else if (y == top + 3)
                c = kStoneOutline;
            else if (Mortar(x, y, top + 4) && x != x0 && x != x0 + 6)
                c = kStoneDark;
            s.Set(x, y, c);
        }
        s.Set(x, bottom + 1, kGrassShadow);
    }
    s.Set(x0 - 1, bottom + 1, kGrassShadow);
}

}  // namespace

int AroundKey(const Around& sandAround) {
    int key = 0;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) key = key * 2 + (sandAround[j][i] ? 1 : 0);
    return key;
}

Sprite Grass(int variant) {
    Sprite s(kCell, kCell);
    Rng rng = Rng::For("grass", variant);
    PaintGrass(s, 0, rng, variant);
    return s;
}

Sprite Flowers(int variant) {
    Sprite s = GrassField("flower meadow", variant);
    Rng rng = Rng::For("flowers", variant);
    static constexpr std::uint32_t kPetals[] = {kWhite, kYellow, kRed, kPurple};
    // Clumps of leaves with flowers on them, spread over the cell, apart and off the edges.
    std::vector<std::pair<int, int>> placed;
    for (int tries = 0; tries < 400 && int(placed.size()) < 9 + variant; ++tries) {
        const int cx = 4 + rng.Below(kCell - 8), cy = 4 + rng.Below(kCell - 8);
        bool apart = true;
        for (const auto& [px, py] : placed) apart = apart && Length(cx - px, cy - py) >= 7.0;
        if (!apart) continue;
        const std::uint32_t petal = kPetals[(placed.size() + std::size_t(variant)) % 4];
        placed.emplace_back(cx, cy);
        s.FillRect(cx - 2, cy, cx + 3, cy + 2, kGrassLight);
        s.FillRect(cx - 1, cy + 2, cx + 2, cy + 3, kGrassShadow);
        s.Set(cx - 2, cy + 2, kGrassDark);
        s.Set(cx + 2, cy + 2, kGrassDark);
        const int flowers = 2 + rng.Below(2);
        for (int k = 0; k < flowers; ++k) {
            const int x = cx + rng.Below(5) - 2, y = cy + rng.Below(3) - 1;
            Flower(s, x, y, petal, petal == kYellow ? kOrange : kYellow);
        }
    }
    return s;
}

Sprite Sand(const Around& sandAround, int column, int row) {
    Sprite s(kCell, kCell);
    Rng rng = Rng::For("sand", AroundKey(sandAround));
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x) {
            const int r = rng.Below(100);
            s.Set(x, y, r < 10 ? kSandDark : r < 22 ? kSandLight : r < 24 ? kSandBright : kSand);
        }
    for (int i = 0; i < 5; ++i) {  // ripples drawn by the wind
        const int x = 4 + rng.Below(kCell - 10), y = 4 + rng.Below(kCell - 8);
        for (int k = 0; k < 4; ++k) s.Set(x + k, y + (k == 0 || k == 3 ? 1 : 0), kSandDark);
        for (int k = 1; k < 3; ++k) s.Set(x + k, y - 1, kSandBright);
    }
    for (int i = 0; i < 3; ++i) {  // pebbles
        const int x = 4 + rng.Below(kCell - 8), y = 4 + rng.Below(kCell - 8);
        s.Set(x, y, kStoneLight);
        s.Set(x + 1, y, kStone);
        s.Set(x, y + 1, kSandDark);
    }
    // The sand's outline: the sandy cells around, with every outer corner rounded (an opening:
    // the points near a core that keeps kRound away from grass), and frayed.
    constexpr double kRound = 10.0;
    auto grassDistance = [&](double x, double y) {
        double best = 1e9;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                if (sandAround[j][i]) continue;
                const double left = (i - 1) * kCell, top = (j - 1) * kCell;
                const double dx = std::max({left - x, 0.0, x - (left + kCell)});
                const double dy = std::max({top - y, 0.0, y - (top + kCell)});
                best = std::min(best, Length(dx, dy));
            }
        return best;
    };
    std::vector<std::pair<double, double>> core;  // in reach of this cell
    for (int y = -8; y < kCell + 8; ++y)
        for (int x = -8; x < kCell + 8; ++x)
            if (grassDistance(x + 0.5, y + 0.5) >= kRound) core.emplace_back(x + 0.5, y + 0.5);
    const Sprite grass = GrassField("sand edge", AroundKey(sandAround));
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x) {
            double toCore = 1e9;
            for (const auto& [cx, cy] : core) toCore = std::min(toCore, Length(x + 0.5 - cx, y + 0.5 - cy));
            // The wavy part follows the map, so that it runs on across neighbouring sand.
            const double wave = WorldNoise(column * kCell + x, row * kCell + y, 7);
            const double reach = kRound - 1.5 + (wave - 0.5) * 5.0 - rng.Unit() * 1.2;
            if (toCore > reach)
                s.Set(x, y, grass.Get(x, y));
            else if (toCore > reach - 1.0)
                s.Set(x, y, kSandDark);
        }
    return s;
}

Sprite River(int links) {
    Sprite s = GrassField("river bank", links);
    Rng rng = Rng::For("river", links);
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x) {
            const double d = At(links, x, y).distance;
            if (d < kRiverWater - 3.5)
                s.Set(x, y, kWaterDeep);
            else if (d < kRiverWater - 1.2)
                s.Set(x, y, kWater);
            else if (d < kRiverWater)
                s.Set(x, y, rng.Chance(25) ? kWaterFoam : kWaterShallow);
            else if (d < kRiverWater + 0.8)
                s.Set(x, y, kBankDark);
            else if (d < kRiverBank)
                s.Set(x, y, rng.Chance(20) ? kSand : kBank);
            else if (d < kRiverRim)
                s.Set(x, y, kGrassDark);
        }
    for (int i = 0; i < 14; ++i) {  // glints on the current
        const int x = 2 + rng.Below(kCell - 5), y = 1 + rng.Below(kCell - 2);
        if (At(links, x, y).distance < kRiverWater - 2 && At(links, x + 1, y).distance < kRiverWater - 2) {
            s.Set(x, y, kWaterShallow);
            s.Set(x + 1, y, i % 3 == 0 ? kWaterFoam : kWaterShallow);
        }
    }
    return s;
}

Sprite Road(int links) {
    Sprite s = GrassField("road side", links);
    Rng rng = Rng::For("road", links);
    const bool ruts = std::popcount(unsigned(links)) == 2;  // straight pieces and bends
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x) {
            const Across a = At(links, x, y);
            if (a.distance < kRoadDirt) {
                std::uint32_t c = rng.Chance(12) ? kDirtLight : rng.Chance(8) ? kDirtDark : kDirt;
                if (ruts && std::fabs(std::fabs(a.offset) - 3.3) < 0.5) c = kDirtDark;
                s.Set(x, y, c);
            } else if (a.distance < kRoadEdge) {
                s.Set(x, y, kDirtDark);
            } else if (a.distance < kRoadRim) {
                s.Set(x, y, kGrassDark);
            }
        }
    for (int i = 0; i < 4; ++i) {  // stones in the dirt
        const int x = 1 + rng.Below(kCell - 2), y = 1 + rng.Below(kCell - 2);
        if (At(links, x, y).distance < kRoadDirt - 1) {
            s.Set(x, y, kStoneLight);
            s.Set(x, y + 1, kDirtDark);
        }
    }
    return s;
}

Sprite Bridge() {
    Sprite s = River(kNorth | kSouth);
    const Sprite road = Road(kEast | kWest);
    constexpr int deckLeft = 3, deckRight = 29, deckTop = 9, deckBottom = 23;  // right, bottom excluded
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x)
            if ((x < deckLeft + 2 || x >= deckRight - 2) && At(kEast | kWest, x, y).distance < kRoadRim)
                s.Set(x, y, road.Get(x, y));
    // Stone footings on both banks and the deck's shadow on the water.
    for (const int left : {deckLeft, deckRight - 4})
        for (int x = left; x < left + 4; ++x)
            for (int y = deckBottom; y < deckBottom + 3; ++y)
                s.Set(x, y, y == deckBottom + 2 ? kStoneOutline : (x + y) % 3 ? kStone : kStoneDark);
    for (int x = deckLeft + 4; x < deckRight - 4; ++x)
        for (int y = deckBottom; y < deckBottom + 3; ++y) s.Set(x, y, Shaded(Shaded(s.Get(x, y))));
    // Planks across the deck, lit along their upper ends.
    for (int x = deckLeft; x < deckRight; ++x) {
        const bool gap = (x - deckLeft) % 3 == 2;
        const std::uint32_t tone = ((x - deckLeft) / 3) % 2 ? kWoodLight : kWood;
        for (int y = deckTop; y < deckBottom; ++y) {
            std::uint32_t c = gap ? kWoodDark : tone;
            if (!gap && y == deckTop) c = kWoodLight;
            if (y == deckBottom - 1) c = kWoodDark;
            s.Set(x, y, c);
        }
    }
    // Railings: a beam along each side on posts; the near one stands in front of the deck.
    for (const int beam : {deckTop - 2, deckBottom - 3}) {
        for (int x = deckLeft; x < deckRight; ++x) {
            s.Set(x, beam, kWoodLight);
            s.Set(x, beam + 1, kWoodDark);
        }
        for (int k = 0; k < 3; ++k) {
            const int post = deckLeft + k * (deckRight - 2 - deckLeft) / 2;
            for (int y = beam - 1; y < beam + 3; ++y) {
                s.Set(post, y, y == beam - 1 ? kWoodLight : kWood);
                s.Set(post + 1, y, kWoodDark);
            }
        }
    }
    return s;
}

Sprite Rocks(int variant) {
    Sprite s = GrassField("rocks", variant + 1);
    Rng rng = Rng::For("rocks", variant);
    if (variant == 0) {
        PaintBoulder(s, {7.5, 23.0, 3.0, 2.4}, rng);
        PaintBoulder(s, {15.0, 15.5, 9.5, 7.5}, rng);
        PaintBoulder(s, {24.0, 23.5, 4.5, 3.5}, rng);
    } else {
        PaintBoulder(s, {11.0, 11.0, 6.5, 5.0}, rng);
        PaintBoulder(s, {20.0, 20.0, 8.0, 6.5}, rng);
        PaintBoulder(s, {8.0, 24.5, 2.5, 2.0}, rng);
    }
    return s;
}

Sprite Tree(TreeKind kind, const Sprite& above) {
    Sprite s = TallPicture(kCell + kCell / 2, above);
    const Sprite ground = Grass(kind == TreeKind::Oak ? 0 : 2);
    s.CopyRows(ground, 0, kCell, kCell / 2);
    Rng rng = Rng::For(kind == TreeKind::Oak ? "oak" : "pine", 0);
    ShadeEllipse(s, 19.0, 42.0, 11.0, 3.6);
    if (kind == TreeKind::Oak) {
        PaintTrunk(s, 14, 33, 43);
        static constexpr LeafBall kCrown[] = {{16, 19, 11},  {9, 24, 7.5},  {23, 24, 7.5},
                                              {16, 28, 7.5}, {12, 13, 6.5}, {21, 14, 6.5}};
        PaintCrown(s, kCrown, int(std::size(kCrown)), rng);
    } else {
        PaintTrunk(s, 14, 36, 43);
        PaintPine(s, rng);
    }
    return s;
}

Sprite Tower(const Sprite& above) {
    Sprite s = TallPicture(2 * kCell, above);
    s.CopyRows(Grass(1), 0, kCell, kCell);
    Rng rng = Rng::For("tower", 0);
    const int bottom = s.Height() - 3;
    // The road runs up to the gate.
    const Sprite road = Road(kNorth | kSouth);
    for (int y = kCell; y < s.Height(); ++y)
        for (int x = 0; x < kCell; ++x)
            if (At(kNorth | kSouth, x, y).distance < kRoadRim) s.Set(x, y, road.Get(x, y - kCell));
    // The curtain wall goes on behind the tower on both sides.
    PaintWallStretch(s, 0, 7, bottom - 2, rng);
    PaintWallStretch(s, 25, kCell, bottom - 2, rng);

    constexpr double centre = kHalf, radius = 10.0;
    constexpr int bodyTop = 16;
    for (int x = 6; x < 26; ++x) {
        const double u = (x + 0.5 - centre) / radius;
        const int base = bottom - 1 + int(std::lround(1.5 * std::sqrt(std::max(0.0, 1.0 - u * u))));
        for (int y = bodyTop; y <= base; ++y) {
            // A cylinder lit from the left: bands of tone across it.
            std::uint32_t c = u < -0.6 ? kStoneLight : u < 0.3 ? kStone : kStoneDark;
            if (Mortar(x, y, bodyTop)) c = u < -0.6 ? kStone : kStoneDark;
            if (x == 6 || x == 25 || y == base) c = kStoneOutline;
            s.Set(x, y, c);
        }
        s.Set(x, base + 1, kGrassShadow);
    }
    // The gate: an arch with a raised portcullis.
    for (int y = 40; y < bottom + 1; ++y)
        for (int x = 10; x < 22; ++x) {
            const double dx = x + 0.5 - centre, dy = y + 0.5 - 46.0;
            const bool opening = (dy >= 0 || dx * dx + dy * dy <= 25.0) && std::fabs(dx) < 5.0;
            const bool ring = !opening && (dy >= 0 ? std::fabs(dx) < 6.0 : dx * dx + dy * dy <= 42.0);
            if (opening)
                s.Set(x, y, (x % 3 == 0 || y % 3 == 0) && y < 50 ? kStoneDark : kBlack);
            else if (ring)
                s.Set(x, y, (x + y) % 2 ? kStoneBright : kStoneLight);
        }
    // Windows: one lit window under the roof, two arrow slits.
    for (int y = 23; y < 28; ++y) {
        s.Set(15, y, y == 23 ? kStoneOutline : kYellow);
        s.Set(16, y, y == 23 ? kStoneOutline : kOrange);
    }
    s.Set(14, 28, kStoneBright);
    s.Set(15, 28, kStoneBright);
    s.Set(16, 28, kStoneBright);
    s.Set(17, 28, kStoneBright);
    for (int y = 33; y < 37; ++y) {
        s.Set(10, y, kBlack);
        s.Set(21, y, kBlack);
    }
    // The conical roof, with its eaves and a pennant on top.
    constexpr int apex = 3, eaves = 17;
    for (int y = apex; y <= eaves + 2; ++y)
        for (int x = 0; x < kCell; ++x) {
            const double half = 13.0 * std::min(1.0, double(y - apex) / (eaves - apex)) + 0.5;
            const double u = (x + 0.5 - centre) / half;
            if (std::fabs(u) > 1.0) continue;
            const int edge = eaves + int(std::lround(2.0 * std::sqrt(std::max(0.0, 1.0 - u * u))));
            if (y > edge) continue;
            std::uint32_t c = u < -0.45 ? kRoofLight : u < 0.4 ? kRoof : kRoofDark;
            if ((y - apex) % 3 == 2 && y < edge) c = c == kRoofLight ? kRoof : kRoofDark;  // rows of tiles
            if (y == edge || std::fabs(u) > 1.0 - 1.0 / half) c = kRoofDark;
            s.Set(x, y, c);
            if (y == edge) s.Set(x, y + 1, Shaded(s.Get(x, y + 1)));
        }
    for (int y = 0; y < apex; ++y) s.Set(16, y, kWoodDark);
    s.Set(17, 0, kRed);
    s.Set(18, 0, kRed);
    s.Set(19, 0, kRed);
    s.Set(17, 1, kRed);
    s.Set(18, 1, kGold);
    return s;
}

Sprite Wall(int ends, const Sprite& above) {
    Sprite s = TallPicture(kCell + kCell / 2, above);
    s.CopyRows(Grass(3), 0, kCell, kCell / 2);
    Rng rng = Rng::For("wall", ends);
    const int bottom = s.Height() - 3;
    PaintWallStretch(s, 0, kCell, bottom, rng);
    if (ends & kWallEndLeft) PaintPillar(s, 0, bottom);
    if (ends & kWallEndRight) PaintPillar(s, kCell - 7, bottom);
    return s;
}

Sprite Knight() {
    Sprite s(kCell, kCell, kMagenta);
    // Boots and greaves.
    for (const int x : {12, 17}) {
        s.FillRect(x, 24, x + 3, 28, kStone);
        s.Set(x, 24, kStoneLight);
        s.Set(x, 25, kStoneLight);
        s.FillRect(x, 28, x + 3, 30, kBarkDark);
        s.Set(x + 2, 26, kStoneDark);
        s.Set(x + 2, 27, kStoneDark);
    }
    // Body: mail at the sides, a blue surcoat with a gold belt.
    s.FillRect(11, 14, 21, 24, kStone);
    s.FillRect(12, 14, 20, 24, kBlue);
    s.FillRect(12, 14, 14, 24, kBlue);
    for (int y = 14; y < 24; ++y) s.Set(19, y, kBlueDark);
    s.FillRect(15, 15, 17, 20, kGold);  // a cross on the chest
    s.FillRect(14, 16, 18, 17, kGold);
    s.FillRect(11, 21, 21, 22, kGoldDark);
    s.Set(15, 21, kGold);
    s.Set(16, 21, kGold);
    // Pauldrons.
    s.FillRect(9, 13, 13, 16, kStoneLight);
    s.Set(9, 13, kStoneBright);
    s.FillRect(19, 13, 23, 16, kStone);
    // Sword arm on the left, with the blade held up.
    s.FillRect(8, 15, 11, 20, kStone);
    s.Set(8, 15, kStoneLight);
    s.FillRect(7, 19, 10, 21, kBarkDark);  // gauntlet round the grip
    for (int y = 3; y < 18; ++y) {
        s.Set(7, y, kStoneBright);
        s.Set(8, y, kStoneLight);
    }
    s.Set(7, 2, kStoneBright);
    s.FillRect(5, 18, 11, 19, kGold);  // crossguard
    s.Set(8, 21, kBark);
    s.Set(7, 21, kBark);
    s.FillRect(7, 22, 9, 23, kGold);  // pommel
    // Helm: a great helm with a slit and a red plume.
    s.FillRect(12, 5, 20, 13, kStone);
    s.FillRect(12, 5, 14, 12, kStoneLight);
    s.Set(13, 5, kStoneBright);
    s.Set(12, 6, kStoneBright);
    s.FillRect(18, 5, 20, 13, kStoneDark);
    s.FillRect(13, 8, 19, 9, kBlack);  // eye slit
    s.Set(16, 10, kStoneDark);
    s.Set(16, 11, kStoneDark);
    s.FillRect(12, 12, 20, 13, kStoneDark);
    s.FillRect(14, 3, 18, 5, kRed);
    s.FillRect(15, 1, 18, 3, kRed);
    s.Set(15, 1, kRoofLight);
    s.Set(14, 3, kRoofLight);
    s.Set(18, 2, kRoofDark);
    s.Set(18, 1, kRed);
    // Kite shield on the right arm: red with a gold rim and a white stripe.
    for (int y = 14; y < 28; ++y) {
        const int inset = y < 21 ? 0 : (y - 20) / 2 + (y - 20) % 2;
        const int left = 19 + inset, right = 27 - inset;  // right excluded
        for (int x = left; x < right; ++x) {
            std::uint32_t c = x < 22 ? kRoofLight : kRed;
            if (x == 22 || x == 23) c = kWhite;
            if (x == left || x == right - 1 || y == 14) c = kGold;
            if (x == right - 1 && y > 14) c = kGoldDark;
            s.Set(x, y, c);
        }
    }
    // A dark outline round the whole figure, so it reads on any ground.
    Sprite outlined = s;
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x) {
            if (s.Get(x, y) != kMagenta) continue;
            const bool touches =
                (x > 0 && s.Get(x - 1, y) != kMagenta) || (x + 1 < kCell && s.Get(x + 1, y) != kMagenta) ||
                (y > 0 && s.Get(x, y - 1) != kMagenta) || (y + 1 < kCell && s.Get(x, y + 1) != kMagenta);
            if (touches) outlined.Set(x, y, kBlack);
        }
    if (outlined.Get(0, kCell - 1) != kMagenta) throw std::logic_error("the knight's corner must be background");
    return outlined;
}

}  // namespace tiles
