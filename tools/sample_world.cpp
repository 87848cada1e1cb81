/*
 * Builds the sample world from a map of characters and turns it into files or a single picture.
 * Make runs a Builder, which goes through the layout cell by cell, draws the tile each character
 * and its neighbours call for, and enters it in a catalogue where equal files share one entry. The
 * map then holds catalogue positions. Files writes catalogue, map and pictures as bytes in memory,
 * and Render paints the same World as it looks with the knight at a given place.
 */
#include "sample_world.h"

#include <stdexcept>
#include <string_view>

#include "tiles.h"

namespace sample_world {

namespace {

using tiles::kEast;
using tiles::kNorth;
using tiles::kSouth;
using tiles::kWest;

// One character a cell, rows from the top:
//   .  grass        ,  flowers     s  sand        r  rocks
//   ~  river        =  road        B  bridge (road over river)
//   o  oak          p  pine        C  castle tower, gate to the south
//   w  castle wall
// A forest edge in the north-west, a meadow with a river that bends twice, and a road from
// the west edge over the bridge to the castle in the north-east.
constexpr std::array<std::string_view, kMapSize> kLayout = {
    "pppoppo~op.", "opopo,.~...", "pop...r~wCw", "op,.,..~,=.", "=======B==.", ".,..r..~..,",
    "...~~~~~.r.", ",..~ss..o..", ".r.~s.,.oo.", "...~...r.p.", ".,.~.r...,.",
};

constexpr char kOutside = '#';  // beyond the map's edge

// Takes the column before the row, while kLayout is indexed row first. Cells off the map give
// kOutside, so callers can look at neighbours without testing for the edges.
char KindAt(int column, int row) {
    if (column < 0 || row < 0 || column >= kMapSize || row >= kMapSize) return kOutside;
    return kLayout[row][column];
}

struct Neighbour {
    int side;
    int dx, dy;
};
constexpr Neighbour kNeighbours[] = {{kNorth, 0, -1}, {kEast, 1, 0}, {kSouth, 0, 1}, {kWest, -1, 0}};

std::string SideLetters(int sides) {
    std::string letters;
    static constexpr struct {
        int side;
        char letter;
    } kLetters[] = {{kNorth, 'n'}, {kEast, 'e'}, {kSouth, 's'}, {kWest, 'w'}};
    // The order is fixed, so the same sides always make the same file name: east and west give
    // "ew", as in road_ew.bmp.
    for (const auto& [side, letter] : kLetters)
        if (sides & side) letters += letter;
    return letters;
}

// The sides through which a river or road leaves a cell: towards cells of its own kinds, and
// off the map when it would otherwise end at the map's edge.
int Links(int column, int row, bool (*joins)(char kind, int side)) {
    int links = 0, inside = 0;
    for (const auto& n : kNeighbours)
        if (joins(KindAt(column + n.dx, row + n.dy), n.side)) {
            links |= n.side;
            ++inside;
        }
    // The road's first cell joins only its east neighbour, so the west side, off the map, is added
    // and the cell becomes a straight road_ew. A cell with two joins or more gets nothing added,
    // even at the edge.
    if (inside < 2)
        for (const auto& n : kNeighbours)
            if (KindAt(column + n.dx, row + n.dy) == kOutside) links |= n.side;
    return links;
}

// The bridge counts as river here and as road in JoinsRoad, so both run through its cell.
bool JoinsRiver(char kind, int) { return kind == '~' || kind == 'B'; }
// The castle's gate faces south, so a road reaches it from the cell below.
bool JoinsRoad(char kind, int side) { return kind == '=' || kind == 'B' || (kind == 'C' && side == kNorth); }

// A fixed scatter of variants over the map, so that neighbours seldom repeat.
int VariantAt(int column, int row, int count) {
    // The arithmetic is unsigned, so it wraps in a defined way and the remainder lies in 0 to
    // count - 1. The same cell gets the same variant on every run.
    std::uint32_t h = std::uint32_t(column) * 0x9E3779B1u + std::uint32_t(row) * 0x85EBCA77u;
    h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
    h ^= h >> 13;
    return int(h % std::uint32_t(count));
}

struct Cell {
    // The position of the cell's tile in the catalogue.
    int entry = 0;
    std::string ground;  // what the cell shows in its own square: what a tree in front of it covers
};

// Builds one World and gives it away, so an instance serves for a single Build call. Cells must be
// placed row by row from the top, since a tall picture needs the sprite and the ground name of the
// cell above it.
class Builder {
public:
    explicit Builder(bool every24Bit) : every24Bit_(every24Bit) {}

    World Build() {
        // The plain grass comes first in the catalogue.
        for (int v = 0; v < tiles::kGrassVariants; ++v) Enter(GrassTile(v));
        for (int row = 0; row < kMapSize; ++row)
            for (int column = 0; column < kMapSize; ++column) Place(column, row);
        world_.knight = tiles::Knight();
        world_.knightForm = every24Bit_ ? BmpForm::Rgb24 : BmpForm::Pal8;
        return std::move(world_);
    }

private:
    void Place(int column, int row) {
        // What lies above a tall picture in the first row is never shown; grass stands in.
        const bool top = row == 0;
        // This may refer into the catalogue's vector, which can move its elements when a tile is
        // added, so the drawing that uses it has to be done before Enter is called below.
        const art::Sprite& above = top ? grass_ : world_.catalogue[cells_[column][row - 1].entry].sprite;
        const std::string aboveGround = top ? "grass1" : cells_[column][row - 1].ground;
        Tile tile;
        std::string ground;
        switch (const char kind = kLayout[row][column]) {
            case '.': tile = GrassTile(VariantAt(column, row, tiles::kGrassVariants)); break;
            case ',': {
                const int v = Next(flowerCount_, tiles::kFlowerVariants);
                tile = {"Flowers",
                        "A meadow in bloom.",
                        "flowers" + std::to_string(v + 1) + ".bmp",
                        1,
                        "passable",
                        v == 0 ? BmpForm::Rle4 : BmpForm::Pal4,
                        tiles::Flowers(v)};
                break;
            }
            case 's': {
                // Indexed row first, with the cell itself in the middle; squares off the map count
                // as sand. The drawing also takes the cell's position, so the file name carries it
                // and no two sand cells share a file.
                tiles::Around around{};
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i) {
                        const char next = KindAt(column + i - 1, row + j - 1);
                        around[j][i] = next == 's' || next == kOutside;
                    }
                tile = {"Sand",
                        "A sandy clearing.",
                        "sand_" + std::to_string(column) + "_" + std::to_string(row) + ".bmp",
                        2,
                        "passable",
                        BmpForm::Pal4,
                        tiles::Sand(around, column, row)};
                break;
            }
            case '~': {
                const int links = Links(column, row, JoinsRiver);
                // The form follows from links alone, as the file name does, so river cells that
                // share a file also agree on its form.
                const bool straight = links == (kNorth | kSouth) || links == (kEast | kWest);
                tile = {"River",
                        "Deep, cold water.",
                        "river_" + SideLetters(links) + ".bmp",
                        9,
                        "impassable",
                        straight ? BmpForm::Pal8 : BmpForm::Rle8,
                        tiles::River(links)};
                break;
            }
            case 'B': {
                // There is one bridge picture, with a fixed direction, so a layout that would need
                // another one is refused.
                if (Links(column, row, JoinsRiver) != (kNorth | kSouth) ||
                    Links(column, row, JoinsRoad) != (kEast | kWest))
                    throw std::logic_error("the bridge must carry a west-east road over a north-south river");
                tile = {"Bridge",       "A wooden bridge over the river.",
                        "bridge.bmp",   1,
                        "passable",     BmpForm::Pal8TopDown,
                        tiles::Bridge()};
                break;
            }
            case '=': {
                const int links = Links(column, row, JoinsRoad);
                tile = {"Road",
                        "A dirt road.",
                        "road_" + SideLetters(links) + ".bmp",
                        1,
                        "passable",
                        BmpForm::Rgb24TopDown,
                        tiles::Road(links)};
                break;
            }
            case 'r': {
                const int v = Next(rockCount_, tiles::kRockVariants);
                tile = {
                    "Rocks",       "Boulders in the grass.", "rocks" + std::to_string(v + 1) + ".bmp", 9, "impassable",
                    BmpForm::Rle8, tiles::Rocks(v)};
                break;
            }
            case 'o':
            case 'p': {
                const bool oak = kind == 'o';
                ground = oak ? "oak" : "pine";
                // The file name joins the tree with the ground name of the cell above, not with
                // that cell's whole file name. An oak below a pine is oak_pine.bmp whatever stands
                // above the pine, so names do not grow down a column of trees.
                tile = {oak ? "Oak" : "Pine",
                        oak ? "A broad oak." : "A tall pine.",
                        ground + "_" + aboveGround + ".bmp",
                        9,
                        "impassable",
                        oak ? BmpForm::Pal8 : BmpForm::Rle8,
                        tiles::Tree(oak ? tiles::TreeKind::Oak : tiles::TreeKind::Pine, above)};
                break;
            }
            case 'C':
                ground = "tower";
                tile = {"Castle tower", "The castle's gate tower.", "tower_" + aboveGround + ".bmp", 9, "impassable",
                        BmpForm::Rle8,  tiles::Tower(above)};
                break;
            case 'w': {
                // A wall ends on a side that has neither wall nor tower, and the map's edge counts
                // as such a side. In the layout, the wall west of the tower has the river on its
                // left and becomes wall_left; the one east of it becomes wall_right.
                int ends = 0;
                const char west = KindAt(column - 1, row), east = KindAt(column + 1, row);
                if (west != 'w' && west != 'C') ends |= tiles::kWallEndLeft;
                if (east != 'w' && east != 'C') ends |= tiles::kWallEndRight;
                // Indexed by both flags together, so kWallEndLeft must be 1 and kWallEndRight 2.
                static constexpr const char* kEndNames[] = {"", "_left", "_right", "_both"};
                ground = std::string("wall") + kEndNames[ends];
                tile = {"Castle wall",
                        "The castle's curtain wall.",
                        ground + "_" + aboveGround + ".bmp",
                        9,
                        "impassable",
                        BmpForm::Pal8TopDown,
                        tiles::Wall(ends, above)};
                break;
            }
            default: throw std::logic_error(std::string("unknown map character '") + kind + "'");
        }
        // Flat tiles take their file name without ".bmp": river_ns.bmp gives river_ns. This has to
        // come before the tile is moved into Enter.
        if (ground.empty()) ground = tile.file.substr(0, tile.file.size() - 4);
        if (every24Bit_) tile.form = BmpForm::Rgb24;
        cells_[column][row] = {Enter(std::move(tile)), ground};
        world_.map[column][row] = cells_[column][row].entry;
    }

    Tile GrassTile(int variant) const {
        // Indexed by variant, so a further grass variant needs a form here too.
        static constexpr BmpForm kForms[] = {BmpForm::Rgb24, BmpForm::Pal8, BmpForm::Rgb24TopDown, BmpForm::Pal4};
        return {"Grass",
                "Short meadow grass.",
                "grass" + std::to_string(variant + 1) + ".bmp",
                1,
                "passable",
                every24Bit_ ? BmpForm::Rgb24 : kForms[variant],
                tiles::Grass(variant)};
    }

    // The entry of the tile with that file, added when it is new.
    int Enter(Tile tile) {
        for (std::size_t i = 0; i < world_.catalogue.size(); ++i) {
            if (world_.catalogue[i].file != tile.file) continue;
            const art::Sprite& known = world_.catalogue[i].sprite;
            // The file name is the key for sharing. If a name leaves out something that changes
            // the drawing, the second picture differs from the first and the build stops here
            // instead of showing the wrong tile.
            if (known.Upscaled().pixels != tile.sprite.Upscaled().pixels)
                throw std::logic_error("two different pictures would share the file " + tile.file);
            return int(i);
        }
        // Entries are only appended, so positions already stored in cells_ and the map stay right.
        world_.catalogue.push_back(std::move(tile));
        return int(world_.catalogue.size() - 1);
    }

    // Flowers and rocks are few, so their variants take turns.
    static int Next(int& count, int variants) { return count++ % variants; }

    bool every24Bit_;
    int flowerCount_ = 0;
    int rockCount_ = 0;
    World world_;
    // Column first, like world_.map and unlike kLayout.
    std::array<std::array<Cell, kMapSize>, kMapSize> cells_{};
    // Variant 0, to agree with the name "grass1" that Place uses beside it; a tree below a real
    // grass1 cell shares the same file.
    art::Sprite grass_ = tiles::Grass(0);
};

void AddLine(std::vector<std::uint8_t>& bytes, std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back('\r');
    bytes.push_back('\n');
}

// Pads to three digits: 7 gives 007. The entry must lie in 0 to 999, because with four digits the
// unsigned 3 - text.size() would wrap to a huge length.
std::string Field(int entry) {
    std::string text = std::to_string(entry);
    return std::string(3 - text.size(), '0') + text;
}

}  // namespace

World Make(bool every24Bit) { return Builder(every24Bit).Build(); }

std::vector<File> Files(const World& world) {
    std::vector<File> files;
    File items{"Item.db", {}};
    // Each tile takes six lines, in catalogue order, so a number in World.map counts tiles in
    // Item.db from 0.
    for (const Tile& tile : world.catalogue) {
        AddLine(items.bytes, tile.name);
        AddLine(items.bytes, tile.description);
        AddLine(items.bytes, tile.file);
        AddLine(items.bytes, std::to_string(tile.cost));
        AddLine(items.bytes, tile.passage);
        AddLine(items.bytes, FormName(tile.form));
    }
    files.push_back(std::move(items));

    File map{"World.map", {}};
    for (int row = 0; row < kMapSize; ++row) {
        std::string line;
        for (int column = 0; column < kMapSize; ++column) line += (column ? " " : "") + Field(world.map[column][row]);
        AddLine(map.bytes, line);
    }
    files.push_back(std::move(map));

    for (const Tile& tile : world.catalogue)
        files.push_back({"graphic/" + tile.file, EncodeBmp(tile.sprite.Upscaled(), tile.form)});
    // The knight is not in the catalogue, so it has a fixed file name and no lines in Item.db.
    files.push_back({"graphic/knight.bmp", EncodeBmp(world.knight.Upscaled(), world.knightForm)});
    return files;
}

// Paints the rows from the top down, so a tall picture covers the square above its own cell, and
// the knight last, over all tiles. knightX and knightY give the screen pixel of the knight
// picture's top left corner.
RgbImage Render(const World& world, int knightX, int knightY) {
    constexpr int side = kMapSize * art::kCell * art::kScale;
    constexpr int tile = art::kCell * art::kScale;
    RgbImage view(side, side, 0xFFFFFF);
    auto put = [&](const RgbImage& picture, int left, int topEdge, bool transparent) {
        // The bottom left pixel gives the colour to leave out, which matters only when transparent
        // is set, as it is for the knight.
        const std::uint32_t clear = picture.at(0, picture.height - 1);
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const int vx = left + x, vy = topEdge + y;
                // Tall pictures in the first row begin above the view, and the knight may stand
                // partly outside it.
                if (vx < 0 || vy < 0 || vx >= side || vy >= side) continue;
                if (transparent && picture.at(x, y) == clear) continue;
                view.at(vx, vy) = picture.at(x, y);
            }
    };
    for (int row = 0; row < kMapSize; ++row)
        for (int column = 0; column < kMapSize; ++column) {
            const RgbImage picture = world.catalogue[world.map[column][row]].sprite.Upscaled();
            // Pictures stand on the bottom edge of their cell: with 64-pixel tiles, one 128 pixels
            // high in row 2 starts at 128 + 64 - 128 = 64, the top of row 1.
            put(picture, tile * column, tile * row + tile - picture.height, false);
        }
    put(world.knight.Upscaled(), knightX, knightY, true);
    return view;
}

}  // namespace sample_world
