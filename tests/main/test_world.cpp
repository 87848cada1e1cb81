// Loading the world through a real main window: the catalogue, the map, the view, the knight
// and the back buffer, and the state each failure leaves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "main/world_reading.h"
#include "testing/bmp_builder.h"
#include "testing/headless_game.h"
#include "testing/in_child_process.h"
#include "toolkit/files/exceptions.h"
#include "toolkit/files/textfile.h"

using namespace test_support;

namespace {

using namespace std::string_literals;

// Plain 0xRRGGBB values, the form in which Scanline() gives pixels, so the tests compare them
// directly.
constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;

// The six lines of one catalogue record.
std::vector<std::string> Record(int k, const std::string& number) {
    // The number line is passed in as text so that a case can spoil it alone: Record(0, "12 ")
    // differs from record 0 of Catalogue() in its fourth line and nowhere else.
    const std::string n = std::to_string(k);
    return {"name" + n, "info" + n, "tile" + n + ".bmp", number, "five" + n, "six" + n};
}

// Records 0 to count - 1, record k with number k.
std::string Catalogue(int count) {
    // Each line ends in CR LF, the last one too. Some cases cut those two bytes off again, and the
    // report tests use the length of the result as a file offset, so the layout must stay exact.
    std::vector<std::string> lines;
    for (int k = 0; k < count; ++k)
        for (auto& line : Record(k, std::to_string(k))) lines.push_back(std::move(line));
    return CrLf(lines);
}

// What record k of Catalogue() gives.
TTitle Entry(int k) {
    // Must stay in step with Record(). Pictures[1] to Pictures[5] keep their default, and because
    // the texts are never empty even Entry(0), whose number is 0, differs from TTitle{}. The
    // checks for filled and empty entries rely on that.
    const std::string n = std::to_string(k);
    TTitle t;
    t.Text1 = "name" + n;
    t.Text2 = "info" + n;
    t.Pictures[0] = "tile" + n + ".bmp";
    t.Number = k;
    t.Text5 = "five" + n;
    t.Text6 = "six" + n;
    return t;
}

// A map line of three-digit fields separated by single spaces.
std::string MapLine(const std::vector<int>& entries) {
    // Column c starts at character 4 * c: {1, 12} gives "001 012". Eleven entries make 11 * 3
    // digits and 10 spaces, 43 characters, the full width that the map cases build on.
    std::string line;
    for (int entry : entries) {
        char field[8];
        std::snprintf(field, sizeof field, "%03d", entry);
        line += (line.empty() ? "" : " ") + std::string(field);
    }
    return line;
}

// Every row 0 to 10 with its eleven fields, row r's entries given by entry(column, row).
template <class F>
std::vector<std::string> FullMap(F entry) {
    // The lines are built row by row, but entry takes the column first, in the same order as
    // Form1->Map[column][row].
    std::vector<std::string> lines;
    for (int r = 0; r < kMapSize; ++r) {
        std::vector<int> row;
        for (int c = 0; c < kMapSize; ++c) row.push_back(entry(c, r));
        lines.push_back(MapLine(row));
    }
    return lines;
}

// Start() creates the main window, whose OnCreate loads the world.
struct WorldTest : ::testing::Test, HeadlessGame {
    // The smallest world that loads without a box: three entries, one map cell naming entry 0, and
    // a knight. A test replaces the files it is about before it calls Start(), since the load
    // happens inside that call.
    WorldTest() {
        world.Write("Item.db", Catalogue(3));
        world.Write("World.map", CrLf({"000"}));
        world.Write("graphic/knight.bmp", SolidBmp24(64, 64, kRed));
    }
    // Loads again with file name holding bytes, or with no such file.
    void LoadWith(const std::string& name, const std::optional<std::string>& bytes) {
        // Clearing the boxes and removing the file keep one case from leaking into the next:
        // without the first, Box() would count an earlier case's message, and without the second,
        // a nullopt case would find the file the case before it wrote.
        system.boxes.clear();
        world.Remove(name);
        if (bytes) world.Write(name, *bytes);
        Start();
    }
    // The text of the one error box shown, "" when none was.
    std::string Box() const {
        // Returning early keeps boxes[0] from being read when there is none. The checks are EXPECT
        // because ASSERT cannot be used in a function that returns a value.
        if (system.boxes.empty()) return "";
        EXPECT_EQ(system.boxes.size(), 1u);
        EXPECT_EQ(system.boxes[0].caption, "Quarnby");
        EXPECT_EQ(system.boxes[0].icon, toolkit::TMessageIcon::Stop);
        return system.boxes[0].text;
    }
    // A cell counts as empty when it equals a default TTitle, so a cell copied from an unfilled
    // entry is empty too.
    bool MapIsEmpty() const {
        for (const auto& column : Form1->Map)
            for (const TTitle& cell : column)
                if (cell != TTitle{}) return false;
        return true;
    }
    // A bitmap without pixels passes as well, so the callers check width and height separately.
    static bool AllPixels(TBitmap& bitmap, std::uint32_t colour) {
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x)
                if (bitmap.Scanline(y)[x] != colour) return false;
        return true;
    }
};

TEST_F(WorldTest, AGoodWorldFillsEveryField) {
    // For instance, column 1 of row 0 gets entry 1 while column 0 of row 1 gets entry 2, so a load
    // that swapped the two indices would fail the comparison below.
    const auto entry = [](int c, int r) { return (c + 2 * r) % 3; };  // not symmetric in c and r
    world.Write("World.map", CrLf(FullMap(entry)));
    // 40 x 48 with a blue bottom-left pixel: the file's size replaces 64 x 64.
    world.Write("graphic/knight.bmp", MakeBmp24(40, 48, [](int x, int y) { return x == 0 && y == 47 ? kBlue : kRed; }));
    Start();
    EXPECT_EQ(Box(), "");

    for (int k = 0; k < 3; ++k) EXPECT_EQ(Form1->Items[k], Entry(k)) << k;
    // The entries beyond the three records must be untouched, not merely unused by the map.
    for (int k = 3; k < kItemCount; ++k) EXPECT_EQ(Form1->Items[k], TTitle{}) << k;
    for (int c = 0; c < kMapSize; ++c)
        for (int r = 0; r < kMapSize; ++r) EXPECT_EQ(Form1->Map[c][r], Entry(entry(c, r))) << c << "," << r;

    EXPECT_EQ(Form1->ScrollX, 0);
    EXPECT_EQ(Form1->ScrollY, 0);
    // 640 / 2 - 32 = 288 and 480 / 2 - 32 = 208: the start position assumes a 64 x 64 knight. Had
    // the loaded 40 x 48 size been used, x would be 300 and y 216.
    EXPECT_EQ(Form1->KnightX, 288);
    EXPECT_EQ(Form1->KnightY, 208);

    // ASSERT, because the lines after it dereference the pointer.
    ASSERT_TRUE(Form1->Knight);
    EXPECT_EQ(Form1->Knight->Width(), 40);
    EXPECT_EQ(Form1->Knight->Height(), 48);
    EXPECT_EQ(Form1->Knight->Scanline(0)[0], kRed);
    EXPECT_TRUE(Form1->Knight->Transparent);
    // The transparent colour comes from the bottom-left pixel, the single blue one. The top-left
    // pixel checked above is red, so taking the colour from there would show.
    EXPECT_EQ(Form1->Knight->TransparentColor(), kBlue);

    ASSERT_TRUE(Form1->Buffer);
    EXPECT_EQ(Form1->Buffer->Width(), 640);
    EXPECT_EQ(Form1->Buffer->Height(), 480);
    // Loading leaves the buffer white; tiles reach it when a frame is drawn.
    EXPECT_TRUE(AllPixels(*Form1->Buffer, clWhite));
    EXPECT_FALSE(Form1->Buffer->Transparent);
}

TEST_F(WorldTest, CellsAreIndependentCopiesOfTheirEntries) {
    world.Write("World.map", CrLf({MapLine({1, 1})}));
    Start();
    ASSERT_EQ(Box(), "");
    // Entry 1 stands in cells (0, 0) and (1, 0). The entry is changed in one field and the first
    // cell in another; the checks then show that the entry's change did not reach the first cell
    // and that neither change reached the second.
    Form1->Items[1].Pictures[0] = "changed.bmp";
    Form1->Map[0][0].Text1 = "changed";
    EXPECT_EQ(Form1->Map[0][0].Pictures[0], "tile1.bmp");
    EXPECT_EQ(Form1->Map[1][0], Entry(1));
}

// Each case: Item.db's bytes (nullopt: no such file), the box shown ("" for none), how many
// leading entries are filled and, where it matters, what entry 0 holds. World.map names
// entry 0 in cell (0, 0).
TEST_F(WorldTest, CatalogueFillsEntriesUntilABadNumberLineWhoseBoxStopsTheLoad) {
    // One whole record with number 0. Cases append bytes to it or cut it to see what the reader
    // makes of the end of the file.
    const std::string good = Catalogue(1);
    // Its number stays 0: the texts and the picture are stored before the number line is
    // converted, so they survive a conversion that fails.
    TTitle cut;  // a record cut short after its picture line
    cut.Text1 = "a";
    cut.Text2 = "b";
    cut.Pictures[0] = "c.bmp";
    // Also what the "$5" case expects, since hexadecimal 5 is 5 and that record's last two lines
    // are empty.
    TTitle shortTail = cut;  // cut short after its number line
    shortTail.Number = 5;
    // Bytes that are not valid UTF-8, a tab, and spaces around the file name must all come through
    // unchanged. Text lines are not trimmed, while the number line may have leading spaces.
    TTitle raw;
    raw.Text1 = "\xC3\xA5\xFF\t";
    raw.Pictures[0] = " pic ture.bmp ";
    raw.Number = -31;
    TTitle spaced = Entry(0);
    spaced.Number = 12;
    // Lines missing at the end of the file read as empty, which is harmless after the number line
    // but fails on it. So one stray empty line after a good record starts a second record whose
    // number is ''. That record holds nothing but empty text, which is why such a case still
    // counts one filled entry. With LF line ends the whole file is a single line, the first text
    // of entry 0, and the number is again ''.
    const struct {
        const char* label;
        std::optional<std::string> itemDb;
        std::string box;
        int filled;
        std::optional<TTitle> first;
    } cases[] = {
        {"empty file", "", "", 0, TTitle{}},
        {"last line ends in CR LF", good, "", 1, Entry(0)},
        {"last line without an end", good.substr(0, good.size() - 2), "", 1, Entry(0)},
        {"Ctrl-Z ends the file", good + "\x1A" + good, "", 1, Entry(0)},
        {"bytes as they stand", CrLf({raw.Text1.Str(), "", raw.Pictures[0].Str(), " -31", "", ""}), "", 1, raw},
        {"hexadecimal number", CrLf({"a", "b", "c.bmp", "$5", "", ""}), "", 1, shortTail},
        {"a space before the number", CrLf(Record(0, " 12")), "", 1, spaced},
        {"cut short after the number", "a\r\nb\r\nc.bmp\r\n5", "", 1, shortTail},
        {"101 records", Catalogue(101), "", 101, Entry(0)},
        {"missing", std::nullopt, "File not found.", 0, std::nullopt},
        {"one more empty line", good + "\r\n", "'' is not a valid integer value.", 1, Entry(0)},
        {"cut short before the number", "a\r\nb\r\nc.bmp\r\n", "'' is not a valid integer value.", 1, cut},
        {"Ctrl-Z inside a record",
         "a\r\nb\r\nc.bmp\x1A"
         "5\r\n",
         "'' is not a valid integer value.", 1, cut},
        {"LF line ends", "a\nb\nc.bmp\n5\n\n\n", "'' is not a valid integer value.", 1, std::nullopt},
        {"a space after the number", CrLf(Record(0, "12 ")), "'12 ' is not a valid integer value.", 1, std::nullopt},
        {"not a number", good + CrLf(Record(1, "one")), "'one' is not a valid integer value.", 2, Entry(0)},
        {"102 records", Catalogue(102), "Item.db entry 101: the catalogue holds only entries 0 to 100.", 101, Entry(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        LoadWith("Item.db", c.itemDb);
        EXPECT_EQ(Box(), c.box);
        // Comparing two booleans checks both directions: the first entries must be filled and the
        // others must not. In the "not a number" case two are filled, because record 1 keeps its
        // texts although its number failed.
        for (int k = 0; k < kItemCount; ++k) EXPECT_EQ(Form1->Items[k] != TTitle{}, k < c.filled) << k;
        if (c.first) {
            EXPECT_EQ(Form1->Items[0], *c.first);
        }
        // A record has one picture line, which goes to Pictures[0]; the other five names must stay
        // empty whatever the file holds.
        for (int k = 0; k < kItemCount; ++k)
            for (int p = 1; p < 6; ++p) EXPECT_EQ(Form1->Items[k].Pictures[p], "");
        if (c.box.empty()) {
            // Holds for the empty catalogue too: naming an unfilled entry is no error and gives an
            // empty cell.
            EXPECT_EQ(Form1->Map[0][0], Form1->Items[0]);
            EXPECT_TRUE(Form1->Knight && Form1->Buffer);
        } else {
            // Nothing after the catalogue was done.
            EXPECT_TRUE(MapIsEmpty());
            // Zero is what a new form starts with. A load that had reached the placing of the
            // knight would leave 288 and 208.
            EXPECT_EQ(Form1->KnightX, 0);
            EXPECT_EQ(Form1->KnightY, 0);
            EXPECT_FALSE(Form1->Knight);
            EXPECT_FALSE(Form1->Buffer);
        }
    }
}

// Each case: World.map's bytes (nullopt: no such file), the box shown ("" for none), and the entries of each row's
// leading cells (-1: left empty); every other cell must be empty. Entries 0 to 9 are filled.
TEST_F(WorldTest, MapFillsCellsUntilABadFieldWhoseBoxStopsTheLoad) {
    // Ten entries leave 10 to 100 valid but unfilled, so the cases can tell an unfilled entry
    // (050, an empty cell) from a number out of range (101, an error).
    world.Write("Item.db", Catalogue(10));
    const std::string line43 = MapLine({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0});
    const std::vector<int> row43 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
    // Rows placed before a bad one, to show that what was read before the failure stays in the
    // map.
    std::vector<std::string> three = {MapLine({1}), MapLine({2}), MapLine({3})};
    std::vector<std::string> eleven(kMapSize, MapLine({4}));
    std::vector<std::vector<int>> elevenRows(kMapSize, std::vector<int>{4});
    std::vector<std::vector<int>> fullRows(kMapSize, row43);
    std::vector<std::string> full(kMapSize, line43);
    // Takes the lines by value, so that appending to them leaves the shared lists as they are for
    // the other cases.
    const auto with = [](std::vector<std::string> lines, const std::string& last) {
        lines.push_back(last);
        return CrLf(lines);
    };
    const std::string limit = ": the map has only 11 rows and columns.";
    // A field is taken when all three of its characters are there. Field 11 would start at
    // character 44 and so needs a line of 47: line43 plus "001" has 46 characters and no twelfth
    // field, line43 plus " 001" has 47 and one too many. Text is converted before row and column
    // are checked against the limits, so a twelfth field of spaces reports the conversion, not the
    // limit.
    const struct {
        const char* label;
        std::optional<std::string> worldMap;
        std::string box;
        std::vector<std::vector<int>> rows;
    } cases[] = {
        {"missing", std::nullopt, "File not found.", {}},
        {"empty file", "", "", {}},
        {"43 characters fill columns 0 to 10", CrLf({line43}), "", {row43}},
        {"3 characters fill column 0", CrLf({"007"}), "", {{7}}},
        {"2 characters fill nothing", CrLf({"07", "003"}), "", {{}, {3}}},
        {"an empty line fills nothing", CrLf({"", "005"}), "", {{}, {5}}},
        {"44 characters", CrLf({line43 + " "}), "", {row43}},
        {"46 characters", CrLf({line43 + "001"}), "", {row43}},
        {"leading spaces and signs", CrLf({"007 +07   7 $08 x09 -00"}), "", {{7, 7, 7, 8, 9, 0}}},
        {"characters between fields are not looked at", CrLf({"001x002\t003"}), "", {{1, 2, 3}}},
        {"a zero byte ends a field", CrLf({"5\0z 6\0\0"s}), "", {{5, 6}}},
        {"LF is text between fields", "001\n002\r\n", "", {{1, 2}}},
        {"Ctrl-Z ends the file", CrLf({"001"}) + "\x1A" + CrLf({"002"}), "", {{1}}},
        {"an entry not filled gives an empty cell", CrLf({"001 050 100"}), "", {{1, -1, -1}}},
        {"11 full lines", CrLf(full), "", fullRows},
        {"a 12th line without fields", with(eleven, "ab"), "", elevenRows},
        {"a 12th empty line", with(eleven, ""), "", elevenRows},
        {"a field with trailing spaces", CrLf({"001 7  "}), "'7  ' is not a valid integer value.", {{1}}},
        {"a field that is no number",
         with(three, "002 abc"),
         "'abc' is not a valid integer value.",
         {{1}, {2}, {3}, {2}}},
        {"a tile above 100",
         with(three, "001 002 003 004 005 140"),
         "World.map row 3, column 5: tile 140 is outside 0 to 100.",
         {{1}, {2}, {3}, {1, 2, 3, 4, 5}}},
        {"the first tile past 100",
         CrLf({"100 101"}),
         "World.map row 0, column 1: tile 101 is outside 0 to 100.",
         {{-1}}},
        {"a negative tile", CrLf({"-01"}), "World.map row 0, column 0: tile -1 is outside 0 to 100.", {}},
        {"47 characters make a 12th field", CrLf({line43 + " 001"}), "World.map row 0, column 11" + limit, {row43}},
        {"a 12th line with a field", with(eleven, "001"), "World.map row 11, column 0" + limit, elevenRows},
        {"a 12th field of spaces is converted first",
         CrLf({line43 + "    "}),
         "'   ' is not a valid integer value.",
         {row43}},
        {"a 12th line that is no number is converted first", with(eleven, "abc"), "'abc' is not a valid integer value.",
         elevenRows},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        LoadWith("World.map", c.worldMap);
        EXPECT_EQ(Box(), c.box);
        for (int r = 0; r < kMapSize; ++r)
            for (int col = 0; col < kMapSize; ++col) {
                const std::size_t ur = std::size_t(r), uc = std::size_t(col);
                // The expected rows are indexed row first, the map column first. Rows and cells a
                // case does not list count as -1, empty. For "002 abc" in row 3 the list ends in
                // {2}: the cell before the bad field was already filled, and nothing after it is.
                const int entry = ur < c.rows.size() && uc < c.rows[ur].size() ? c.rows[ur][uc] : -1;
                EXPECT_EQ(Form1->Map[col][r], entry < 0 || entry >= 10 ? TTitle{} : Entry(entry))
                    << "column " << col << ", row " << r;
            }
        // The buffer and the knight's position come after the map, so both tell whether the load
        // ran to its end.
        EXPECT_EQ(bool(Form1->Buffer), c.box.empty());
        EXPECT_EQ(Form1->KnightX, c.box.empty() ? 288 : 0);
    }
}

TEST_F(WorldTest, KnightStartsInTheMiddleOfTheClientArea) {
    // The client size is halved, rounding down, before 32 is taken off: 63 / 2 - 32 = -1 and 1 / 2
    // - 32 = -32. Computing (63 - 64) / 2 and (1 - 64) / 2 instead would truncate towards zero and
    // give 0 and -31.
    const struct {
        TSize client;
        int x, y;
    } cases[] = {
        {{640, 480}, 288, 208},
        {{630, 470}, 283, 203},
        {{641, 481}, 288, 208},
        {{63, 1}, -1, -32},
    };
    for (const auto& c : cases) {
        // Must be set before Start(), which works out the position while it loads.
        system.clientSize = c.client;
        Start();
        EXPECT_EQ(Form1->KnightX, c.x) << c.client.cx;
        EXPECT_EQ(Form1->KnightY, c.y) << c.client.cy;
    }
}

// Each case: what stands at graphic/knight.bmp and the box shown ("" for none).
TEST_F(WorldTest, AKnightPictureThatCannotBeReadStopsTheLoadAnEmptyOneDoesNot) {
    const auto bmp = SolidBmp24(2, 2, kRed);
    std::string badMagic(bmp.begin(), bmp.end());
    // Spoils the "BM" signature and leaves the rest of the file valid, so the signature alone
    // causes the error.
    badMagic[0] = 'X';
    enum class Is { Missing, Directory, File };
    // The short file is written with the s suffix because it contains zero bytes; a plain literal
    // would end at the first one. Its five bytes are fewer than the 14 of a BMP file header.
    const struct {
        const char* label;
        Is is;
        std::string bytes;
        std::string box;
    } cases[] = {
        {"missing", Is::Missing, "", "Cannot open file graphic/knight.bmp."},
        {"a directory", Is::Directory, "", "Cannot open file graphic/knight.bmp."},
        {"shorter than the file header", Is::File, "BM\x10\0\0"s, "Stream read error."},
        {"not a BMP file", Is::File, badMagic, "Bitmap image is not valid."},
        {"empty", Is::File, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        system.boxes.clear();
        // remove_all copes with whatever the previous case left here: nothing, a directory or a
        // file.
        std::filesystem::remove_all(world.Path() / "graphic/knight.bmp");
        if (c.is == Is::Directory) std::filesystem::create_directories(world.Path() / "graphic/knight.bmp");
        if (c.is == Is::File) world.Write("graphic/knight.bmp", c.bytes);
        Start();
        EXPECT_EQ(Box(), c.box);
        // Map and position are complete in every case, failing ones included, because the picture
        // is read after them.
        EXPECT_EQ(Form1->Map[0][0], Entry(0));
        EXPECT_EQ(Form1->KnightX, 288);
        // The bitmap object exists before its file is opened, so it is there even when the load
        // stops.
        ASSERT_TRUE(Form1->Knight);
        if (c.box.empty()) {
            EXPECT_TRUE(Form1->Knight->Empty());
            // An empty file gives a bitmap without pixels and no error, and the load goes on to
            // the buffer.
            EXPECT_TRUE(Form1->Knight->Transparent);
            EXPECT_TRUE(Form1->Buffer);
        } else {
            // The new bitmap stays as it was before the load: 64 x 64, white, opaque.
            EXPECT_EQ(Form1->Knight->Width(), 64);
            EXPECT_EQ(Form1->Knight->Height(), 64);
            EXPECT_TRUE(AllPixels(*Form1->Knight, clWhite));
            // Transparency is switched on after the picture has loaded, so a failed load leaves it
            // off.
            EXPECT_FALSE(Form1->Knight->Transparent);
            EXPECT_FALSE(Form1->Buffer);
        }
    }
}

TEST_F(WorldTest, FileNamesAreMatchedRegardlessOfCase) {
    // The files the constructor wrote must go first, or the exact names would still be found and
    // the test would prove nothing.
    world.Remove("Item.db");
    world.Remove("World.map");
    world.Remove("graphic/knight.bmp");
    // This remove takes an empty directory only, so knight.bmp has to be removed before it.
    std::filesystem::remove(world.Path() / "graphic");
    world.Write("ITEM.DB", Catalogue(1));
    world.Write("world.map", CrLf({"000"}));
    world.Write("Graphic/Knight.BMP", SolidBmp24(8, 8, kBlue));
    Start();
    EXPECT_EQ(Box(), "");
    EXPECT_EQ(Form1->Map[0][0], Entry(0));
    ASSERT_TRUE(Form1->Knight);
    // Width 8 proves that the picture was really read: a bitmap whose load failed would still be
    // 64 wide.
    EXPECT_EQ(Form1->Knight->Width(), 8);
}

// An entry with a 10 MB line in all 121 cells: the cells share its text, so loading holds a
// small multiple of the file's size (each its own copy would hold 1.2 GB), and still a change
// to one copy shows in no other.
TEST_F(WorldTest, CellsShareTheTextOfTheirEntry) {
    const std::string line(10'000'000, 'x');
    world.Write("Item.db", CrLf({line, "", "tile.bmp", "0", "", ""}));
    world.Write("World.map", CrLf(FullMap([](int, int) { return 0; })));
    world.Write("graphic/tile.bmp", SolidBmp24(64, 64, kBlue));
    // Taken after the test has built its own text and files, so that their memory is not counted
    // as the load's. The limit below is 100 MB, far under the 1.2 GB that 121 separate copies
    // would take.
    const long before = PeakResidentBytes();
    Start();
    EXPECT_LT(PeakResidentBytes() - before, 10 * long(line.size()));
    ASSERT_EQ(Box(), "");
    // ASSERT stops at the first cell that differs, rather than reporting a 10 MB text for up to
    // 121 of them.
    for (const auto& column : Form1->Map)
        for (const TTitle& cell : column) ASSERT_EQ(cell.Text1, line);
    // The change goes to column 3, row 4, and the check after it reads column 4, row 3, which must
    // still hold the shared text even though the entry itself has changed as well.
    Form1->Map[3][4].Text1 = "changed";
    Form1->Items[0].Text1 = "changed too";
    EXPECT_EQ(Form1->Map[4][3].Text1, line);
    EXPECT_EQ(Form1->Map[3][4].Text1, "changed");
    // One timer tick draws a frame, showing that the cells' picture names still work after the
    // changes. The knight stands at (288, 208), so the pixel at (0, 0) belongs to a tile.
    Form1->DXTimerTimer(&Form1->DXTimer, 1);
    EXPECT_EQ(Box(), "");
    EXPECT_EQ(Form1->Buffer->Scanline(0)[0], kBlue);
}

// The reader's reports, without a window: what the check and the map picture learn of the files.

toolkit::TTextFile TextOf(const std::string& text) {
    // Wraps the bytes as they are, zero bytes and Ctrl-Z included, so these tests need no file on
    // disk.
    return toolkit::TTextFile(std::vector<std::uint8_t>(text.begin(), text.end()));
}

TEST(ReadReport, TellsWhereEachRecordIsAsTheGameReadsIt) {
    // Offsets count bytes from the start of the file. In the first case the picture line follows
    // "a", CR LF, "b", CR LF and so starts at 6; the record takes 20 bytes, so the next starts at
    // 20 and its picture at 26. Held counts the lines the file really has for the record. After 18
    // bytes, one blank line gives a record at 18 with Held 1, whose absent picture is placed at
    // the file's end, 20.
    const struct {
        const char* what;
        std::string catalogue;
        std::vector<TRecordPlace> records;  // Start, PictureAt, Held, Blank
    } cases[] = {
        {"two whole records",
         "a\r\nb\r\npic\r\n1\r\ne\r\nf\r\na\r\nb\r\np\r\n2\r\ne\r\nf\r\n",
         {{0, 6, 6, false}, {20, 26, 6, false}}},
        {"cut short by the end", "a\r\nb\r\np\r\n", {{0, 6, 3, false}}},
        {"a blank line after the last record",
         "a\r\nb\r\np\r\n1\r\ne\r\nf\r\n\r\n",
         {{0, 6, 6, false}, {18, 20, 1, true}}},
        {"CR alone, then Ctrl-Z",
         "a\rb\rp\r1\re\rf\r\x1a"
         "a\rb\rp\r1\r",
         {{0, 4, 6, false}}},
        {"an LF alone is text", "a\nb\r\np\r\n1\r\ne\r\nf\r\n", {{0, 8, 5, false}}},
        {"an empty file", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<TTitle, kItemCount> items{};
        toolkit::TTextFile file = TextOf(c.catalogue);
        TReadReport report;
        // With a report the failures are recorded instead of thrown: the blank-line case has a bad
        // number, yet this call needs no try block.
        ReadCatalogue(file, items, &report);
        EXPECT_EQ(report.Records, c.records);
    }
    std::array<TTitle, kItemCount> items{};
    toolkit::TTextFile file = TextOf(Catalogue(kItemCount + 2));
    TReadReport report;
    ReadCatalogue(file, items, &report);
    EXPECT_EQ(report.Records.size(), std::size_t(kItemCount)) << "only the records the catalogue has room for";
    ASSERT_EQ(report.Failures.size(), 1u);
    // Catalogue(101) is the beginning of Catalogue(103), so its length is where the first surplus
    // record starts. The two surplus records together give one failure.
    EXPECT_EQ(report.Failures[0].At, Catalogue(kItemCount).size());
}

TEST(ReadReport, TellsWhereEachMapRowIsAndWhereReadingStopped) {
    // End is where the line's text stops, before its line end: "000 001" runs from 0 to 7, CR LF
    // takes 7 and 8, and the next row starts at 9. MapEnd is where reading stopped, which is the
    // position of a Ctrl-Z when there is one, not the end of the bytes.
    const struct {
        const char* what;
        std::string map;
        std::vector<std::pair<std::size_t, std::size_t>> rows;  // Start, End of each row's line
        std::size_t end;
    } cases[] = {
        {"CR LF rows", "000 001\r\n002\r\n", {{0, 7}, {9, 12}}, 14},
        {"no line end at the end", "000\r\n001", {{0, 3}, {5, 8}}, 8},
        {"CR alone, then Ctrl-Z",
         "000\r\x1a"
         "001\r",
         {{0, 3}},
         4},
        {"an LF alone is text", "000\n001\r\n", {{0, 7}}, 9},
        {"an empty line", "\r\n000\r\n", {{0, 0}, {2, 5}}, 7},
        {"an empty file", "", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<TTitle, kItemCount> items{};
        auto map = std::make_unique<std::array<std::array<TTitle, kMapSize>, kMapSize>>();
        toolkit::TTextFile file = TextOf(c.map);
        TReadReport report;
        ReadMap(file, items, *map, &report);
        std::vector<std::pair<std::size_t, std::size_t>> rows;
        for (const TRowPlace& row : report.Rows) rows.emplace_back(row.Start, row.End);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(report.MapEnd, c.end);
        // For a row the file has, UnfilledAt gives the end of its line; for one it lacks, MapEnd.
        // In the "an empty line" case row 0 gives 0 and row 10 gives 7. None of these maps has
        // eleven rows, so the last row is lacking in all of them.
        EXPECT_EQ(report.UnfilledAt(0), c.rows.empty() ? c.end : c.rows[0].second);
        EXPECT_EQ(report.UnfilledAt(kMapSize - 1), c.end) << "a row the map lacks is spoken of where reading stopped";
    }
    std::string rows;
    // Three rows more than the map holds; the report must not list them.
    for (int r = 0; r < kMapSize + 3; ++r) rows += "000\r\n";
    std::array<TTitle, kItemCount> items{};
    auto map = std::make_unique<std::array<std::array<TTitle, kMapSize>, kMapSize>>();
    toolkit::TTextFile file = TextOf(rows);
    TReadReport report;
    ReadMap(file, items, *map, &report);
    EXPECT_EQ(report.Rows.size(), std::size_t(kMapSize)) << "only the rows the map has room for";
}

// A report that stops at the first failure leaves the tables as the game's loading leaves them
// and keeps the failure the game raises; one that reads on keeps every failure.
TEST(ReadReport, StopsAtTheFirstFailureOnlyWhenAskedTo) {
    const std::string goodCatalogue = Catalogue(3);
    // "one" starts at byte 9, after three lines of 3 bytes, and "two" 20 bytes later at 29. In the
    // map, 0x1 is accepted as hexadecimal, so the first failure is abc at 8; the second line
    // starts at 17 and its 999 at 25. Eleven lone CRs are eleven empty rows, so the first "001"
    // after them is already past the map.
    const struct {
        const char* what;
        std::string catalogue, map;
        std::vector<std::pair<std::string, std::size_t>> failures;  // when reading on: file, offset
    } cases[] = {
        {"two bad numbers",
         CrLf({"a", "b", "p", "one", "e", "f", "a", "b", "p", "two", "e", "f"}),
         "",
         {{"Item.db", 9}, {"Item.db", 29}}},
        {"two bad fields", goodCatalogue, "000 0x1 abc 002\r\n001 002 999\r\n", {{"World.map", 8}, {"World.map", 25}}},
        {"a row past the map",
         goodCatalogue,
         std::string(kMapSize, '\r') + "001\r\n001\r\n",
         {{"World.map", 11}, {"World.map", 16}}},
        {"no failure", goodCatalogue, "000 001\r\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto gameItems = std::make_unique<std::array<TTitle, kItemCount>>();
        auto gameMap = std::make_unique<std::array<std::array<TTitle, kMapSize>, kMapSize>>();
        std::string gameMessage;
        // The reference run, without a report, as the game loads: the first failure is thrown,
        // which also skips the map when the catalogue is bad. The tables keep what was filled
        // before it.
        try {
            toolkit::TTextFile catalogue = TextOf(c.catalogue);
            ReadCatalogue(catalogue, *gameItems);
            toolkit::TTextFile map = TextOf(c.map);
            ReadMap(map, *gameItems, *gameMap);
        } catch (const toolkit::Exception& error) {
            gameMessage = error.Message();
        }

        for (const bool stopAtFirst : {true, false}) {
            SCOPED_TRACE(stopAtFirst ? "stopping at the first" : "reading on");
            auto items = std::make_unique<std::array<TTitle, kItemCount>>();
            auto map = std::make_unique<std::array<std::array<TTitle, kMapSize>, kMapSize>>();
            TReadReport report{.StopAtFirst = stopAtFirst};
            toolkit::TTextFile catalogue = TextOf(c.catalogue);
            ReadCatalogue(catalogue, *items, &report);
            // Does by hand what the exception does in the reference run: after a catalogue failure
            // the map is not read, or the tables could not match.
            if (!stopAtFirst || report.Failures.empty()) {
                toolkit::TTextFile mapFile = TextOf(c.map);
                ReadMap(mapFile, *items, *map, &report);
            }
            std::vector<std::pair<std::string, std::size_t>> failures;
            for (const auto& failure : report.Failures) failures.emplace_back(failure.File, failure.At);
            // When reading on, the whole list of failures is compared and the tables are not,
            // since reading past a failure may fill more than the game's load does.
            if (!stopAtFirst) {
                EXPECT_EQ(failures, c.failures);
                continue;
            }
            EXPECT_EQ(failures.size(), c.failures.empty() ? 0u : 1u);
            if (!c.failures.empty()) {
                EXPECT_EQ(failures[0], c.failures[0]);
                // The message must be the very text the game would show, not just one for the same
                // place.
                EXPECT_EQ(report.Failures[0].Message, gameMessage);
            }
            // EXPECT_TRUE on the comparison keeps a mismatch from printing both whole tables.
            EXPECT_TRUE(*items == *gameItems);
            EXPECT_TRUE(*map == *gameMap);
        }
    }
}

// A gibibyte of NUL bytes as Item.db's one line (a sparse file): the load fails on the empty
// number line as it would for a short line, at the cost of the kept part of the line.
TEST_F(WorldTest, AHugeOneLineCatalogueFailsWithinBoundedMemory) {
    world.Write("Item.db", "");
    // Lengthening the file this way fills it with zero bytes that take up almost no disk space.
    // The relative name works because the current directory is the world's, as it is for the
    // game's own file names.
    ASSERT_EQ(::truncate("Item.db", off_t{1} << 30), 0);
    // The lambda reports through its return value, 0 for the expected box and 1 for anything else,
    // which arrives here as run.code. The size is tested before boxes[0] is read.
    const ChildOutcome run = RunInChildProcess([&] {
        Start();
        return system.boxes.size() == 1 && system.boxes[0].text == "'' is not a valid integer value." ? 0 : 1;
    });
    EXPECT_EQ(run.code, 0) << "the one box with the empty number's message";
    // Without this lower bound a negative growth would pass the check that follows.
    EXPECT_GE(run.peakGrowth, 0);
    // The bound depends on how much of a line the reader keeps, not on the file's size, so reading
    // the whole gibibyte into memory would break it.
    EXPECT_LT(run.peakGrowth, 4 * long(toolkit::TTextFile::kKeptLineLength));
}

}  // namespace
