// The world check: the sample world checks clean, each broken world gives exactly its lines,
// and the verdict is what the game itself does with the world.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "commands/check.h"
#include "main/main.h"
#include "testing/bmp_builder.h"
#include "testing/headless_game.h"
#include "testing/in_child_process.h"
#include "testing/sanitizers.h"
#include "toolkit/files/textfile.h"

using namespace test_support;

namespace {

// The whole of the summary line for a world without findings, counts included. Tests compare it as
// the single line of output, so a change to the check's wording or to the order of its counts has
// to be made here too.
constexpr const char* kClean = "0 errors, 0 hints, 0 warnings: the game loads the world and draws every frame";
// The tail of a summary whose world loads but whose first frame fails. It leaves out the counts,
// so that expected summaries can put their own before it and MessageTheCheckForesees can search
// for it whatever the counts are.
constexpr const char* kFirstFrameFails = "the game loads the world, and its first frame shows \"Fel i programet!\"";

// Two records of six lines each. The tests below change them by index: a record's picture stands
// at 2 and 8, its number at 3 and 9. The check counts lines from 1, so index 8 is reported as
// Item.db:9 and index 9 as Item.db:10.
const std::vector<std::string> kItems = {"Grass", "", "grass.bmp", "0", "", "", "Rock", "", "rock.bmp", "1", "", ""};

// Eleven rows of tile 0 but cell (4, 3), which is tile 1: "004" in place of field 4 of row 3.
std::vector<std::string> MapRows() {
    // One row string is 43 characters, 11 fields of three plus 10 spaces, so the field of column c
    // starts at offset 4 * c. The replace calls in the tests rely on that.
    std::vector<std::string> rows(kMapSize, "000 000 000 000 000 000 000 000 000 000 000");
    // Offset 16 is 4 * 4, the start of column 4. The three characters written are 001, so this one
    // cell takes tile 1 and the rock picture is loaded for it alone. Messages about it name
    // World.map:4:17, as lines and columns are counted from 1 there.
    rows[3].replace(16, 3, "001");
    return rows;
}

// A small world that checks clean: two tiles, the knight, the map of MapRows.
void WriteSmallWorld(const TempWorld& world) {
    // Both data files get CR LF ends. The cases with LF or CR ends write their file anew, so this
    // helper has to run before a world's change does.
    world.Write("Item.db", CrLf(kItems));
    world.Write("World.map", CrLf(MapRows()));
    // The pictures are 64 x 64 like a cell, since a smaller one draws a warning (see the case
    // Warnings) and the world would no longer check clean.
    world.Write("graphic/grass.bmp", SolidBmp24(64, 64, 0x30A030));
    world.Write("graphic/rock.bmp", SolidBmp24(64, 64, 0x808080));
    // No record names the knight, yet no case expects a warning that it is unnamed: its name is
    // fixed and not taken from the catalogue.
    world.Write("graphic/knight.bmp", SolidBmp24(64, 64, 0xFF00FF));
}

// The counterpart of CrLf for files saved with LF alone, the last line ended too.
std::string LfOnly(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The text as UTF-16 or UTF-32 of one byte order, each byte a character, a byte-order mark first
// when asked for.
std::string Wide(const std::string& text, int width, bool bigEndian, bool mark) {
    // Each character becomes `width` bytes. For byte k the shift is 8 * k in little-endian order
    // and 8 * (width - 1 - k) in big-endian order: 'A' (0x41) with width 2 gives 41 00 or 00 41.
    std::string wide;
    const auto put = [&](unsigned character) {
        for (int k = 0; k < width; ++k) wide += char((character >> (8 * (bigEndian ? width - 1 - k : k))) & 0xFF);
    };
    // The mark goes through the same lambda, so it comes out in the chosen order and width: FF FE
    // for little-endian UTF-16, 00 00 FE FF for big-endian UTF-32.
    if (mark) put(0xFEFF);
    // The cast keeps a byte above 0x7F from being sign-extended where char is signed: 0xE5 would
    // otherwise become 0xFFFFFFE5 and fill the character's upper bytes with FF.
    for (const char c : text) put(static_cast<unsigned char>(c));
    return wide;
}

// A file that starts with these bytes and is long enough for a BMP file's headers.
std::string Padded(const std::string& start) { return start + std::string(64, '.'); }

// A 24-bit picture of the oldest header, 12 bytes with 16-bit sides, of its rows only the first
// `keep` bytes after the headers.
std::string CoreBmp24(int width, int height, std::size_t keep) {
    // A row is padded to a multiple of four bytes: 64 pixels take 192 bytes and need no padding,
    // 65 take 195 and are stored as 196. The pixels start at 26, after the 14-byte file header and
    // the 12-byte picture header.
    const std::size_t stride = (std::size_t(width) * 3 + 3) / 4 * 4, offset = 14 + 12;
    std::string bytes = "BM";
    // Writes the lowest `size` bytes of the value, lowest first, as BMP headers are little-endian.
    // A value too large for its size loses its upper bytes, so the sides have to stay below 65536.
    const auto put = [&](std::uint32_t value, int size) {
        for (int k = 0; k < size; ++k) bytes += char((value >> (8 * k)) & 0xFF);
    };
    // The size field states the whole file even when `keep` leaves rows out, so the headers
    // describe a complete picture and only the file's end shows the cut. For 64 x 96 it is 26 +
    // 192 * 96 = 18458.
    put(std::uint32_t(offset + stride * std::size_t(height)), 4);
    put(0, 4);
    put(std::uint32_t(offset), 4);
    // The header's own size comes first and tells a reader which layout follows: 12 means that
    // width and height are 16 bits each, which is why they are put with two bytes below.
    put(12, 4);
    put(std::uint32_t(width), 2);
    put(std::uint32_t(height), 2);
    put(1, 2);
    put(24, 2);
    // `keep` counts pixel bytes only, so the file is 26 + keep bytes long. 40 * 192 + 100 gives
    // 7806, the length that the expected warning names.
    return bytes + std::string(keep, '\x40');
}

// One row of the parameterised test: a change that breaks the small world and the check's complete
// output for the result.
struct BrokenWorld {
    std::string name;
    // Runs inside the test, after WriteSmallWorld, with the world as the current directory. It is
    // stored and called later, so what it captures must be held by value.
    std::function<void(const TempWorld&)> change;  // made to the small world
    // Compared as a whole vector, so the order of the lines counts as well as their text, and an
    // extra hint or warning fails the case.
    std::vector<std::string> lines;                // every line the check writes, the summary last
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of BrokenWorld.
// A failing case is then printed by its name; without it the parameter would be dumped as raw
// bytes.
void PrintTo(const BrokenWorld& world, std::ostream* out) { *out << world.name; }

// Builds the table of cases. Nothing here touches the disk: the helpers return functions that
// carry out the change later, in the test's own folder.
std::vector<BrokenWorld> BrokenWorlds() {
    const auto rowsWith = [](int row, std::string text) {
        return [row, text](const TempWorld& w) {
            auto rows = MapRows();
            rows[row] = text;
            w.Write("World.map", CrLf(rows));
        };
    };
    // Five records, record 1 without the given line of the catalogue; what the check then says.
    const auto recordLosing = [](std::ptrdiff_t line) {
        // `line` is an index into the whole catalogue, not into record 1: 7 is that record's
        // description and 8 its picture.
        return [line](const TempWorld& w) {
            auto items = kItems;
            // Adds records 2 to 4, so that several whole records follow the broken one and the
            // shift shows in each of them. They reuse grass.bmp, which exists, so they bring no
            // missing picture of their own.
            for (int k = 2; k < 5; ++k) items.insert(items.end(), {"Sand", "", "grass.bmp", std::to_string(k), "", ""});
            // Erasing index 7 or index 8 moves the "1" to index 8, where the picture is read, and
            // an empty line to index 9, where the number is read. Both cases therefore stop with
            // the same message and share recordLost.
            items.erase(items.begin() + line);
            w.Write("Item.db", CrLf(items));
        };
    };
    // The shift makes several records wrong, but the check gives one line for the cause and one
    // note that counts the rest. The counts in the summary cover the listed problems alone, hence
    // 1 error where the note mentions 5 more.
    const std::vector<std::string> recordLost = {
        "Item.db:7:1: error: from tile 1 on, each record's picture and number stand one line earlier than records "
        "of six lines put them: this record or the one before it lacks one line; add it (every record is six lines: "
        "name, description, picture, number and two more)",
        "Item.db:7:1: note: not listed, as they follow from this: 5 errors and 1 hint",
        "1 error, 0 hints, 0 warnings: the game stops loading with \"'' is not a valid integer value\""};
    // Returns a change that replaces one line of the catalogue, by index from 0. The number of
    // lines stays the same, so the other records do not shift.
    const auto itemsWith = [](std::size_t line, std::string text) {
        return [line, text](const TempWorld& w) {
            auto items = kItems;
            items[line] = text;
            w.Write("Item.db", CrLf(items));
        };
    };
    // The ending shared by the errors that let the world load but break its first frame. Their
    // summaries use kFirstFrameFails, while errors in loading quote the message that stops the
    // game.
    const std::string fails = ": the tile pass fails with \"Fel i programet!\"";
    // Places in the expected lines count from 1: row 3, column 4 of the map is World.map:4:17,
    // from 3 + 1 and 4 * 4 + 1. Cells are given as (column, row) counted from 0, so the same field
    // is cell (4, 3).
    return {
        {"NoItemDb",
         [](const TempWorld& w) { w.Remove("Item.db"); },
         {"Item.db:1:1: error: File not found",
          "1 error, 0 hints, 0 warnings: the game stops loading with \"File not found\""}},
        {"ItemDbIsAFolder",
         [](const TempWorld& w) {
             // The file has to go first, since a directory cannot be made under a name that a file
             // holds.
             w.Remove("Item.db");
             std::filesystem::create_directory(w.Path() / "Item.db");
         },
         {"Item.db:1:1: error: File access denied; Item.db is a folder, where the game needs a text file",
          "1 error, 0 hints, 0 warnings: the game stops loading with \"File access denied\""}},
        {"NoWorldMap",
         [](const TempWorld& w) { w.Remove("World.map"); },
         {"World.map:1:1: error: File not found",
          "1 error, 0 hints, 0 warnings: the game stops loading with \"File not found\""}},
        {"BadNumber",
         itemsWith(9, "one"),
         {"Item.db:10:1: error: 'one' is not a valid integer value (the number of tile 1)",
          "1 error, 0 hints, 0 warnings: the game stops loading with \"'one' is not a valid integer value\""}},
        {"TileOutsideTheCatalogue",
         rowsWith(3, "000 000 000 000 140 000 000 000 000 000 000"),
         {"World.map:4:17: error: World.map row 3, column 4: tile 140 is outside 0 to 100",
          "1 error, 0 hints, 0 warnings: the game stops loading with \"World.map row 3, column 4: tile 140 is "
          "outside 0 to 100\""}},
        {"TwelveRows",
         [](const TempWorld& w) {
             auto rows = MapRows();
             // The twelfth row has index 11, one past the last that the map holds. Its fields are
             // valid, so the row's place alone is what stops loading, at its first field.
             rows.push_back(rows[0]);
             w.Write("World.map", CrLf(rows));
         },
         {"World.map:12:1: error: World.map row 11, column 0: the map has only 11 rows and columns",
          "1 error, 0 hints, 0 warnings: the game stops loading with \"World.map row 11, column 0: the map has "
          "only 11 rows and columns\""}},
        {"TwelveFields",
         rowsWith(2, "000 000 000 000 000 000 000 000 000 000 000 000"),
         {"World.map:3:1: hint: row 2 is 47 characters long and most rows 43: a row of 11 fields is 43 characters, "
          "each field three characters with one space between",
          "World.map:3:45: error: World.map row 2, column 11: the map has only 11 rows and columns",
          "1 error, 1 hint, 0 warnings: the game stops loading with \"World.map row 2, column 11: the map has only "
          "11 rows and columns\""}},
        {"NoKnight",
         [](const TempWorld& w) { w.Remove("graphic/knight.bmp"); },
         {"graphic/knight.bmp:1:1: error: Cannot open file graphic/knight.bmp",
          "1 error, 0 hints, 0 warnings: the game stops loading with \"Cannot open file graphic/knight.bmp\""}},
        {"MissingPicture",
         [](const TempWorld& w) { w.Remove("graphic/rock.bmp"); },
         {"Item.db:9:1: error: graphic\\rock.bmp is not there; used by cell (4, 3)" + fails,
          std::string("1 error, 0 hints, 0 warnings: ") + kFirstFrameFails}},
        {"PictureNotABmp",
         [](const TempWorld& w) { w.Write("graphic/rock.bmp", std::string("not a picture, only some text")); },
         {"Item.db:9:1: error: graphic\\rock.bmp: Bitmap image is not valid; used by cell (4, 3)" + fails,
          std::string("1 error, 0 hints, 0 warnings: ") + kFirstFrameFails}},
        {"EntryTheCatalogueLacks",
         rowsWith(3, "000 000 000 000 005 000 000 000 000 000 000"),
         {"Item.db:7:1: warning: tile 1 is used by no map cell",
          "World.map:4:17: error: cell (4, 3): tile 5 is not in Item.db, which holds tiles 0 to 1, so its picture "
          "name is empty" +
              fails,
          std::string("1 error, 0 hints, 1 warning: ") + kFirstFrameFails}},
        {"EmptyPictureName",
         itemsWith(8, ""),
         {"World.map:4:17: error: cell (4, 3): tile 1 has an empty picture name" + fails,
          "graphic/rock.bmp:1:1: warning: no record of Item.db names this picture",
          std::string("1 error, 0 hints, 1 warning: ") + kFirstFrameFails}},
        {"ShortRow",
         rowsWith(3, "000 000 000 000 001 000 000 000 000 000"),
         {"World.map:4:1: hint: row 3 is 39 characters long and most rows 43: a row of 11 fields is 43 characters, "
          "each field three characters with one space between",
          "World.map:4:40: error: cell (10, 3): no field of World.map names it, so its picture name is empty" + fails,
          std::string("1 error, 1 hint, 0 warnings: ") + kFirstFrameFails}},
        {"TenRows",
         [](const TempWorld& w) {
             auto rows = MapRows();
             rows.pop_back();
             w.Write("World.map", CrLf(rows));
         },
         {"World.map:11:1: error: cells (0, 10) to (10, 10): the map ends before row 10, so their picture names "
          "are empty" +
              fails,
          std::string("1 error, 0 hints, 0 warnings: ") + kFirstFrameFails}},
        {"EmptyRow",
         rowsWith(7, ""),
         {"World.map:8:1: hint: row 7 is 0 characters long and most rows 43: a row of 11 fields is 43 characters, "
          "each field three characters with one space between",
          "World.map:8:1: error: cells (0, 7) to (10, 7): row 7 has no field, so their picture names are empty" + fails,
          std::string("1 error, 1 hint, 0 warnings: ") + kFirstFrameFails}},
        {"ItemDbWithLfLineEnds",
         [](const TempWorld& w) { w.Write("Item.db", LfOnly(kItems)); },
         {"Item.db:1:1: hint: the record of tile 0 is cut short by the end of the file: it has 1 of its six lines, "
          "and the rest read as empty; give every record six lines (name, description, picture, number and two more)",
          "Item.db:1:6: hint: the lines end in LF alone, which the game does not take for a line end: it reads the "
          "whole file as one line; save the file with CR LF (Windows) line ends",
          "Item.db:13:1: error: '' is not a valid integer value (the number of tile 0)",
          "1 error, 2 hints, 0 warnings: the game stops loading with \"'' is not a valid integer value\"; 121 cells "
          "left unchecked until the data files read"}},
        {"WorldMapWithLfLineEnds",
         [](const TempWorld& w) { w.Write("World.map", LfOnly(MapRows())); },
         {"World.map:1:44: hint: the lines end in LF alone, which the game does not take for a line end: it reads "
          "the whole file as one line; save the file with CR LF (Windows) line ends",
          "World.map:2:1: error: World.map row 0, column 11: the map has only 11 rows and columns",
          "1 error, 1 hint, 0 warnings: the game stops loading with \"World.map row 0, column 11: the map has only "
          "11 rows and columns\"; 110 cells left unchecked until the data files read"}},
        {"ByteOrderMark",
         [](const TempWorld& w) { w.Write("Item.db", "\xEF\xBB\xBF" + CrLf(kItems)); },
         {"Item.db:1:1: hint: the file starts with a UTF-8 byte-order mark, which the game reads as text of the "
          "first line; save it without a byte-order mark",
          "0 errors, 1 hint, 0 warnings: the game loads the world and draws every frame"}},
        {"TrailingSpaceInAField",
         rowsWith(2, "000 0   000 000 000 000 000 000 000 000 000"),
         {"World.map:3:5: error: '0  ' is not a valid integer value",
          "World.map:3:5: hint: the field '0  ' ends in a space; the game allows spaces only before the number: "
          "write '  0' or '000'",
          "1 error, 1 hint, 0 warnings: the game stops loading with \"'0  ' is not a valid integer value\""}},
        {"BlankLineAtTheEndOfItemDb",
         [](const TempWorld& w) { w.Write("Item.db", CrLf(kItems) + "\r\n"); },
         {"Item.db:13:1: hint: a blank line at the end of the file starts another record (tile 2), whose number "
          "line is then empty; delete the blank line",
          "Item.db:14:1: error: '' is not a valid integer value (the number of tile 2)",
          "1 error, 1 hint, 0 warnings: the game stops loading with \"'' is not a valid integer value\""}},
        {"RecordCutShort",
         [](const TempWorld& w) {
             // Drops the last two lines, both empty. Name, description, picture and number of tile
             // 1 are still there, and the missing lines read as empty, so the world works and the
             // finding is only a hint.
             w.Write("Item.db", CrLf(std::vector<std::string>(kItems.begin(), kItems.end() - 2)));
         },
         {"Item.db:7:1: hint: the record of tile 1 is cut short by the end of the file: it has 4 of its six lines, "
          "and the rest read as empty; give every record six lines (name, description, picture, number and two more)",
          "0 errors, 1 hint, 0 warnings: the game loads the world and draws every frame"}},
        {"PictureFoundOnlyByLetterCase",
         [](const TempWorld& w) {
             // Item.db still says rock.bmp. The expected verdict is that every frame is drawn, so
             // this case also requires the game to find the file by ignoring letter case. It needs
             // a file system that tells the two spellings apart.
             std::filesystem::rename(w.Path() / "graphic/rock.bmp", w.Path() / "graphic/Rock.BMP");
         },
         {"Item.db:9:1: hint: graphic\\rock.bmp matches graphic/Rock.BMP only by ignoring letter case or the "
          "character set: that works, but is slower, and fails on systems that match names exactly; spell the name "
          "as the file is named",
          "0 errors, 1 hint, 0 warnings: the game loads the world and draws every frame"}},
        {"KnightFoundOnlyByLetterCase",
         [](const TempWorld& w) {
             // The knight has no line in Item.db to point at, so the hint is placed at the name
             // the game asks for, graphic/knight.bmp, and not at the name of the file found.
             std::filesystem::rename(w.Path() / "graphic/knight.bmp", w.Path() / "graphic/Knight.BMP");
         },
         {"graphic/knight.bmp:1:1: hint: the knight is found only by ignoring letter case, as graphic/Knight.BMP: "
          "that works, but fails where file names match case; name the file knight.bmp",
          "0 errors, 1 hint, 0 warnings: the game loads the world and draws every frame"}},
        // CR alone ends a line for the game and for editors alike.
        {"WorldMapWithCrLineEndsAndABadField",
         [](const TempWorld& w) {
             auto rows = MapRows();
             rows[2].replace(4, 3, "0-0");
             std::string map;
             for (const std::string& row : rows) map += row + "\r";
             w.Write("World.map", map);
         },
         {"World.map:3:5: error: '0-0' is not a valid integer value",
          "1 error, 0 hints, 0 warnings: the game stops loading with \"'0-0' is not a valid integer value\""}},
        {"TooManyRecords",
         [](const TempWorld& w) {
             std::vector<std::string> items;
             for (int k = 0; k < 102; ++k) items.insert(items.end(), {"", "", "grass.bmp", "0", "", ""});
             w.Write("Item.db", CrLf(items));
         },
         {"Item.db:607:1: error: Item.db entry 101: the catalogue holds only entries 0 to 100",
          "1 error, 0 hints, 0 warnings: the game stops loading with \"Item.db entry 101: the catalogue holds only "
          "entries 0 to 100\""}},
        // A picture of another format under a .bmp name: the game's message, then what it is.
        {"PictureIsAPng",
         [](const TempWorld& w) { w.Write("graphic/rock.bmp", Padded("\x89PNG\r\n\x1A\n")); },
         {"Item.db:9:1: error: graphic\\rock.bmp holds a PNG picture, and the game reads only BMP pictures: save it "
          "as BMP, 24-bit; used by cell (4, 3)" +
              fails,
          std::string("1 error, 0 hints, 0 warnings: ") + kFirstFrameFails}},
        {"PictureIsAJpeg",
         [](const TempWorld& w) { w.Write("graphic/rock.bmp", Padded("\xFF\xD8\xFF\xE0")); },
         {"Item.db:9:1: error: graphic\\rock.bmp holds a JPEG picture, and the game reads only BMP pictures: save it "
          "as BMP, 24-bit; used by cell (4, 3)" +
              fails,
          std::string("1 error, 0 hints, 0 warnings: ") + kFirstFrameFails}},
        {"PictureIsAGif",
         [](const TempWorld& w) { w.Write("graphic/rock.bmp", Padded("GIF89a")); },
         {"Item.db:9:1: error: graphic\\rock.bmp holds a GIF picture, and the game reads only BMP pictures: save it "
          "as BMP, 24-bit; used by cell (4, 3)" +
              fails,
          std::string("1 error, 0 hints, 0 warnings: ") + kFirstFrameFails}},
        {"KnightIsAWebP",
         [](const TempWorld& w) { w.Write("graphic/knight.bmp", Padded(std::string("RIFF\x40\0\0\0WEBPVP8 ", 16))); },
         {"graphic/knight.bmp:1:1: error: Bitmap image is not valid; graphic/knight.bmp holds a WebP picture, and "
          "the game reads only BMP pictures: save it as BMP, 24-bit",
          "1 error, 0 hints, 0 warnings: the game stops loading with \"Bitmap image is not valid\""}},
        {"PictureIsAFolder",
         [](const TempWorld& w) {
             // Removing the file first frees the name for the directory, which then has a
             // picture's name but no bytes to read.
             w.Remove("graphic/rock.bmp");
             std::filesystem::create_directory(w.Path() / "graphic/rock.bmp");
         },
         {"Item.db:9:1: error: graphic\\rock.bmp is a folder, where the game needs a BMP picture file; used by cell "
          "(4, 3)" +
              fails,
          std::string("1 error, 0 hints, 0 warnings: ") + kFirstFrameFails}},
        // Near names: only the nearest, those that differ by accents the least first. Item.db names
        // "små" in Windows-1252 (the byte 0xE5), shown as the game's standard error shows it.
        {"PictureNamedWithoutItsExtension",
         [](const TempWorld& w) {
             auto items = kItems;
             // One byte for the last letter, as Windows-1252 has it, while the file made below has
             // the same letter as the two bytes C3 A5 of UTF-8. The suggestion therefore has to
             // compare letters and not bytes.
             items[8] = "sm\xE5";
             w.Write("Item.db", CrLf(items));
             // Without this, rock.bmp would be one more picture that no record names and would add
             // a warning line.
             w.Remove("graphic/rock.bmp");
             // Of the three, the one that lacks just the extension is suggested first and the one
             // without the accent second. smal.bmp has one letter more than those and is left out
             // of the suggestions, though it still gets its own warning.
             for (const char* name : {"sma.bmp", "sm\xC3\xA5.bmp", "smal.bmp"})
                 w.Write(std::string("graphic/") + name, SolidBmp24(64, 64, 0));
         },
         {"Item.db:9:1: error: graphic\\sm\u00E5 is not there; did you mean graphic\\sm\u00E5.bmp or "
          "graphic\\sma.bmp?; used by cell (4, 3)" +
              fails,
          "graphic/sma.bmp:1:1: warning: no record of Item.db names this picture",
          "graphic/smal.bmp:1:1: warning: no record of Item.db names this picture",
          "graphic/sm\u00E5.bmp:1:1: warning: no record of Item.db names this picture",
          std::string("1 error, 0 hints, 3 warnings: ") + kFirstFrameFails}},
        {"PictureNamedWithAnAccent",
         [](const TempWorld& w) {
             auto items = kItems;
             // The literal is in two pieces because a hexadecimal escape takes all the hexadecimal
             // digits that follow: in one piece the c of "ck" would be read as part of \xB6.
             items[8] =
                 "r\xC3\xB6"
                 "ck.bmp";
             w.Write("Item.db", CrLf(items));
             // rack.bmp also differs from the name in one letter, but rock.bmp differs only by the
             // accent and counts as nearer, so the expected line suggests rock.bmp alone.
             w.Write("graphic/rack.bmp", SolidBmp24(64, 64, 0x808080));
         },
         {"Item.db:9:1: error: graphic\\r\u00F6ck.bmp is not there; did you mean graphic\\rock.bmp?; used by cell "
          "(4, 3)" +
              fails,
          "graphic/rack.bmp:1:1: warning: no record of Item.db names this picture",
          "graphic/rock.bmp:1:1: warning: no record of Item.db names this picture",
          std::string("1 error, 0 hints, 2 warnings: ") + kFirstFrameFails}},
        {"PictureOneLetterOff",
         [](const TempWorld& w) {
             auto items = kItems;
             // One letter away from three files: brick.bmp by an added letter, rack.bmp and
             // rock.bmp by a changed one. As none is nearer than the others, the error lists all
             // three, in the order of their names.
             items[8] = "rick.bmp";
             w.Write("Item.db", CrLf(items));
             w.Write("graphic/rack.bmp", SolidBmp24(64, 64, 0x808080));
             w.Write("graphic/brick.bmp", SolidBmp24(64, 64, 0x808080));
         },
         {"Item.db:9:1: error: graphic\\rick.bmp is not there; did you mean graphic\\brick.bmp, graphic\\rack.bmp or "
          "graphic\\rock.bmp?; used by cell (4, 3)" +
              fails,
          "graphic/brick.bmp:1:1: warning: no record of Item.db names this picture",
          "graphic/rack.bmp:1:1: warning: no record of Item.db names this picture",
          "graphic/rock.bmp:1:1: warning: no record of Item.db names this picture",
          std::string("1 error, 0 hints, 3 warnings: ") + kFirstFrameFails}},
        // Half of a 64 x 64 picture of 192-byte rows after its 54 bytes of headers: 30 rows whole.
        {"PictureCutShort",
         [](const TempWorld& w) {
             const auto bytes = SolidBmp24(64, 64, 0x808080);
             // 6000 - 54 leaves 5946 bytes of rows: 30 whole rows take 5760, and 186 bytes of the
             // next remain. So 64 - 30 = 34 rows are incomplete, one of them in part. They are the
             // top ones because the rows are stored from the bottom up.
             w.Write("graphic/rock.bmp", std::string(bytes.begin(), bytes.begin() + 6000));
         },
         {"Item.db:9:1: warning: graphic\\rock.bmp ends after 6000 of the 12342 bytes its header needs, as a file "
          "copied only in part does: the game shows its top 34 rows, one of them in part, black",
          "0 errors, 0 hints, 1 warning: the game loads the world and draws every frame"}},
        // One line per cause, naming the places it explains.
        {"OnePictureForManyCells",
         [](const TempWorld& w) {
             auto rows = MapRows();
             // Five cells here, eleven in row 6 and the one at (4, 3) from MapRows make the 17 of
             // the error. It names the first eight, row by row, and counts the other 9.
             rows[1] = "000 001 000 001 000 001 000 001 000 001 000";
             rows[6] = "001 001 001 001 001 001 001 001 001 001 001";
             w.Write("World.map", CrLf(rows));
             w.Remove("graphic/rock.bmp");
         },
         {"Item.db:9:1: error: graphic\\rock.bmp is not there; used by 17 cells: (1, 1), (3, 1), (5, 1), (7, 1), "
          "(9, 1), (4, 3), (0, 6), (1, 6) and 9 more" +
              fails,
          std::string("1 error, 0 hints, 0 warnings: ") + kFirstFrameFails}},
        {"CellsOfOneMissingTile",
         rowsWith(3, "000 000 000 000 007 007 007 000 000 000 000"),
         {"Item.db:7:1: warning: tile 1 is used by no map cell",
          "World.map:4:17: error: 3 cells: (4, 3), (5, 3) and (6, 3): tile 7 is not in Item.db, which holds tiles 0 "
          "to 1, so its picture name is empty" +
              fails,
          std::string("1 error, 0 hints, 1 warning: ") + kFirstFrameFails}},
        {"PicturesFolderRenamed",
         [](const TempWorld& w) { std::filesystem::rename(w.Path() / "graphic", w.Path() / "graphics"); },
         {"graphics:1:1: error: the pictures' folder is graphic; this world has graphics: rename it graphic",
          "graphics:1:1: note: not listed, as they follow from this: 3 errors",
          "1 error, 0 hints, 0 warnings: the game stops loading with \"Cannot open file graphic/knight.bmp\""}},
        {"PicturesFolderInOtherLetterCase",
         [](const TempWorld& w) { std::filesystem::rename(w.Path() / "graphic", w.Path() / "Graphic"); },
         {"graphic/knight.bmp:1:1: hint: the folder graphic is found only by ignoring letter case, as Graphic: that "
          "works, but is slower, and fails on systems that match names exactly; name the folder graphic",
          "graphic/knight.bmp:1:1: note: not listed, as they follow from this: 3 hints",
          "0 errors, 1 hint, 0 warnings: the game loads the world and draws every frame"}},
        // Record 1 loses its description: every record after it reads shifted by a line.
        {"RecordThatLostALine", recordLosing(7), recordLost},
        // Record 1 loses its picture's line: itself broken, every record after it shifted.
        {"RecordThatLostItsPictureLine", recordLosing(8), recordLost},
        {"FieldOfFourDigits",
         rowsWith(3, "000 000 000 000 0001 000 000 000 000 000 000"),
         {"Item.db:7:1: warning: tile 1 is used by no map cell",
          "World.map:4:17: hint: row 3: the field '0001' is 4 characters wide, where every field is three: the game "
          "reads the rest of the row shifted by 1 character, so cells (4, 3) to (10, 3) are not what the row shows; "
          "write it as '001'",
          "World.map:4:17: note: not listed, as they follow from this: 1 hint",
          "0 errors, 1 hint, 1 warning: the game loads the world and draws every frame"}},
        {"FieldOfTwoDigits",
         rowsWith(2, "000 00 000 000 000 000 000 000 000 000 000"),
         {"World.map:3:5: error: row 2: the field '00' is 2 characters wide, where every field is three: the game "
          "reads the rest of the row shifted by 1 character, so cells (1, 2) to (9, 2) are not what the row shows; "
          "write it as '000'",
          "World.map:3:5: note: not listed, as they follow from this: 9 errors and 2 hints",
          "1 error, 0 hints, 0 warnings: the game stops loading with \"'00 ' is not a valid integer value\"; 1 cell "
          "left unchecked until the data files read"}},
        // Hints for what the game's message does not say.
        {"PictureIsADanglingLink",
         [](const TempWorld& w) {
             // The name must be free before a link can be made there. The link's target must not
             // exist on the machine that runs the test, or the picture would be found.
             w.Remove("graphic/rock.bmp");
             std::filesystem::create_symlink("/nowhere/rock.bmp", w.Path() / "graphic/rock.bmp");
         },
         {"Item.db:9:1: error: graphic\\rock.bmp is a symbolic link to /nowhere/rock.bmp, which is not there: copy "
          "the picture itself into graphic; used by cell (4, 3)" +
              fails,
          std::string("1 error, 0 hints, 0 warnings: ") + kFirstFrameFails}},
        {"PictureNamedByAWindowsPath",
         itemsWith(8, "C:\\Quarnby\\graphic\\rock.bmp"),
         {"Item.db:9:1: error: the picture name C:\\Quarnby\\graphic\\rock.bmp is a Windows path on one computer, but "
          "Item.db names a picture by its place in the world's graphic folder: write rock.bmp; used by cell (4, 3)" +
              fails,
          "graphic/rock.bmp:1:1: warning: no record of Item.db names this picture",
          std::string("1 error, 0 hints, 1 warning: ") + kFirstFrameFails}},
        {"PictureNameWithSpaces",
         itemsWith(8, " rock.bmp  "),
         {"Item.db:9:1: error: the name 'graphic\\ rock.bmp  ' starts with a space and ends in 2 spaces, which the "
          "game takes as part of the file's name; graphic\\rock.bmp is there: delete the spaces in Item.db; used by "
          "cell (4, 3)" +
              fails,
          "graphic/rock.bmp:1:1: warning: no record of Item.db names this picture",
          std::string("1 error, 0 hints, 1 warning: ") + kFirstFrameFails}},
        {"WorldMapIsAFolder",
         [](const TempWorld& w) {
             w.Remove("World.map");
             std::filesystem::create_directory(w.Path() / "World.map");
         },
         {"World.map:1:1: error: File access denied; World.map is a folder, where the game needs a text file",
          "1 error, 0 hints, 0 warnings: the game stops loading with \"File access denied\""}},
        {"WorldStillInItsZip",
         [](const TempWorld& w) {
             // Takes away all that makes the folder a world, leaving the archive as its one entry.
             // The three missing parts are each reported, and the hint about the archive follows
             // the first of them.
             for (const char* name : {"Item.db", "World.map"}) w.Remove(name);
             std::filesystem::remove_all(w.Path() / "graphic");
             // Four bytes are enough here: they are the signature that begins a ZIP archive's
             // first entry, and the hint expects nothing of the contents, as it only says that the
             // archive may hold a world.
             w.Write("forest.zip", std::string("PK\x03\x04"));
         },
         {"Item.db:1:1: error: File not found",
          "Item.db:1:1: hint: this folder holds no world, but the ZIP archive forest.zip may: unpack it, and name the "
          "folder it gives",
          "World.map:1:1: error: File not found", "graphic/knight.bmp:1:1: error: Cannot open file graphic/knight.bmp",
          "3 errors, 1 hint, 0 warnings: the game stops loading with \"File not found\""}},
        // The oldest header's sides are 16 bits: its rows are counted by its height, 96, not its
        // width, 64. 40 rows of 192 bytes and 100 bytes of the next are there.
        {"PictureOfTheOldestHeaderCutShort",
         [](const TempWorld& w) { w.Write("graphic/rock.bmp", CoreBmp24(64, 96, 40 * 192 + 100)); },
         {"Item.db:9:1: warning: graphic\\rock.bmp ends after 7806 of the 18458 bytes its header needs, as a file "
          "copied only in part does: the game shows its top 56 rows, one of them in part, black",
          "0 errors, 0 hints, 1 warning: the game loads the world and draws every frame"}},
        {"TheFolderAboveTheWorld",
         [](const TempWorld& w) {
             // The whole world moves one level down while the current directory stays above it, as
             // when the check is started in the wrong folder. The folder has to exist before
             // anything can be renamed into it.
             std::filesystem::create_directory(w.Path() / "forest");
             for (const char* name : {"Item.db", "World.map", "graphic"})
                 std::filesystem::rename(w.Path() / name, w.Path() / "forest" / name);
         },
         {"Item.db:1:1: error: File not found",
          "Item.db:1:1: hint: this folder holds no world, but forest holds one (Item.db and World.map): name the "
          "world's own folder",
          "World.map:1:1: error: File not found", "graphic/knight.bmp:1:1: error: Cannot open file graphic/knight.bmp",
          "3 errors, 1 hint, 0 warnings: the game stops loading with \"File not found\""}},
        // A number not valid UTF-8 (0xE5, å in Windows-1252), as the game's standard error shows it.
        {"NumberInWindows1252",
         itemsWith(9, "\xE5"),
         {"Item.db:10:1: error: '\u00E5' is not a valid integer value (the number of tile 1)",
          "1 error, 0 hints, 0 warnings: the game stops loading with \"'\u00E5' is not a valid integer value\""}},
        // One cause, one line: the fault of the whole file, then how many problems follow from it.
        {"EmptyItemDb",
         [](const TempWorld& w) { w.Write("Item.db", std::string()); },
         {"Item.db:1:1: error: Item.db is empty: the catalogue has no tiles, so every cell's picture name is empty "
          "and the tile pass fails with \"Fel i programet!\"",
          "Item.db:1:1: note: not listed, as they follow from this: 2 errors and 2 warnings",
          std::string("1 error, 0 hints, 0 warnings: ") + kFirstFrameFails}},
        {"EmptyWorldMap",
         [](const TempWorld& w) { w.Write("World.map", std::string()); },
         {"World.map:1:1: error: World.map is empty, so every cell's picture name is empty and the tile pass fails "
          "with \"Fel i programet!\"",
          "World.map:1:1: note: not listed, as they follow from this: 11 errors and 2 warnings",
          std::string("1 error, 0 hints, 0 warnings: ") + kFirstFrameFails}},
        {"ItemDbInUtf16WithAByteOrderMark",
         [](const TempWorld& w) { w.Write("Item.db", Wide(CrLf(kItems), 2, false, true)); },
         {"Item.db:1:1: error: the file is saved as UTF-16 (little-endian), whose bytes the game reads one by one as "
          "text, NUL bytes and all; save it as plain text: UTF-8 without a byte-order mark, or Windows-1252 (ANSI)",
          "Item.db:1:1: note: not listed, as they follow from this: 5 errors and 2 hints",
          "1 error, 0 hints, 0 warnings: the game stops loading with \"'' is not a valid integer value\""}},
        {"WorldMapInUtf16WithoutAByteOrderMark",
         [](const TempWorld& w) { w.Write("World.map", Wide(CrLf(MapRows()), 2, true, false)); },
         {"World.map:1:1: error: the file is saved as UTF-16 (big-endian), whose bytes the game reads one by one as "
          "text, NUL bytes and all; save it as plain text: UTF-8 without a byte-order mark, or Windows-1252 (ANSI)",
          "World.map:1:1: note: not listed, as they follow from this: 132 errors and 2 hints",
          "1 error, 0 hints, 0 warnings: the game stops loading with \"'' is not a valid integer value\""}},
        {"WorldMapInUtf32",
         [](const TempWorld& w) { w.Write("World.map", Wide(CrLf(MapRows()), 4, false, false)); },
         {"World.map:1:1: error: the file is saved as UTF-32 (little-endian), whose bytes the game reads one by one as "
          "text, NUL bytes and all; save it as plain text: UTF-8 without a byte-order mark, or Windows-1252 (ANSI)",
          "World.map:1:1: note: not listed, as they follow from this: 124 errors and 2 hints",
          "1 error, 0 hints, 0 warnings: the game stops loading with \"' ' is not a valid integer value\""}},
        // A byte-order mark shifts the first row's fields: the errors of that row follow from it,
        // a problem elsewhere does not.
        {"WorldMapWithAByteOrderMark",
         [](const TempWorld& w) {
             auto rows = MapRows();
             // A second fault, in row 5, which the mark at the start of the file cannot have
             // caused. It must be listed on its own and not be counted in the note, so the summary
             // has 2 errors.
             rows[5].replace(0, 3, "0-0");
             // The mark's three bytes push row 0 along by three characters, so the first field
             // read is the mark itself. That is why the verdict quotes those bytes as the bad
             // number, not the 0-0 of row 5.
             w.Write("World.map", "\xEF\xBB\xBF" + CrLf(rows));
         },
         {"World.map:1:1: error: the file starts with a UTF-8 byte-order mark, which the game reads as text of the "
          "first line; save it without a byte-order mark",
          "World.map:1:1: note: not listed, as they follow from this: 11 errors and 1 hint",
          "World.map:6:1: error: '0-0' is not a valid integer value",
          "2 errors, 0 hints, 0 warnings: the game stops loading with \"'\xEF\xBB\xBF' is not a valid integer "
          "value\""}},
        {"Warnings",
         [](const TempWorld& w) {
             auto items = kItems;
             // No file sand.bmp is ever made, yet this is only a warning about an unused tile: no
             // map cell names tile 2, so its picture is never needed.
             items.insert(items.end(), {"Sand", "", "sand.bmp", "2", "", ""});
             w.Write("Item.db", CrLf(items));
             // Half a cell high. The game draws it without a message, so the finding does not
             // change the verdict, and the check must still return status 0.
             w.Write("graphic/rock.bmp", SolidBmp24(64, 32, 0x808080));
             // In a folder below graphic, to show that unnamed pictures are looked for in
             // subfolders as well.
             w.Write("graphic/old/unused.bmp", SolidBmp24(64, 64, 0x808080));
         },
         {"Item.db:9:1: warning: graphic\\rock.bmp is 64 x 32 pixels, smaller than a 64 x 64 cell: the part of its "
          "cells that it leaves shows what lay there before, the white of the first frame, then what earlier "
          "frames drew there, the knight included",
          "Item.db:13:1: warning: tile 2 is used by no map cell",
          "graphic/old/unused.bmp:1:1: warning: no record of Item.db names this picture",
          "0 errors, 0 hints, 3 warnings: the game loads the world and draws every frame"}},
    };
}

// Runs the check on the current folder, so a TempWorld must be alive, and hands back its status
// through the parameter. Exceptions pass through, which the test on running out of memory depends
// on.
std::vector<std::string> CheckLines(int& status) {
    std::ostringstream out;
    status = commands::CheckWorld(out);
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    // Splits at LF and drops it. Empty output gives an empty vector, so callers have to test for
    // that before they use back().
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What the game does with the world in the current folder: the text of its first message, or
// nothing when it loads and draws its first frame, which loads every cell, without one.
std::string GameMessage() {
    // Declared before the application that refers to it, and so destroyed after it.
    TestSystem system;
    TApplication app(system, "Quarnby");
    // Creating the form loads the world from the current folder. A failure to load shows up as a
    // message box recorded by the system, not as an exception for the caller.
    app.CreateForm(Form1);
    // Draws the first frame by calling the timer's handler directly, with no event loop. It is
    // left out when loading has already shown a message, as there is then no loaded world to draw
    // and the first message is the one wanted.
    if (system.boxes.empty()) Form1->DXTimerTimer(&Form1->DXTimer, 1);
    return system.boxes.empty() ? "" : system.boxes[0].text;
}

// The game's message that the check's summary line says the game would show.
std::string MessageTheCheckForesees(const std::string& summary) {
    const std::string stops = "the game stops loading with \"";
    if (const std::size_t at = summary.find(stops); at != std::string::npos) {
        const std::size_t start = at + stops.size();
        // Takes the text up to the next double quote, so anything after it, such as "; 121 cells
        // left unchecked", is dropped. Messages may hold single quotes, as in 'one' is not a valid
        // integer value, but not double ones. ErrorBoxText then gives the form that the game's
        // message box shows.
        return toolkit::ErrorBoxText(summary.substr(start, summary.find('"', start) - start));
    }
    // The frame's message is compared as it stands, without ErrorBoxText. An empty result means
    // that the check foresees no message at all.
    return summary.find(kFirstFrameFails) != std::string::npos ? "Fel i programet!" : "";
}

// A new fixture is made for each broken world, so every case starts from its own empty folder and
// no change reaches the next one.
class CheckTest : public ::testing::TestWithParam<BrokenWorld> {
protected:
    // The folder is the current directory from before the test's body until after it. The working
    // directory belongs to the whole process, so these cases cannot run on several threads at
    // once.
    TempWorld world_;
};

// Holds the check to two things: its exact output, and a verdict that agrees with the real game
// run on the same folder.
TEST_P(CheckTest, ReportsExactlyItsLinesAndForeseesWhatTheGameDoes) {
    const BrokenWorld& broken = GetParam();
    WriteSmallWorld(world_);
    broken.change(world_);
    // Starts at -1, which is neither of the expected values, so a check that did not set a status
    // would fail below.
    int status = -1;
    const std::vector<std::string> lines = CheckLines(status);
    EXPECT_EQ(lines, broken.lines);
    // An assertion that ends the test here, because back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    const std::string foreseen = MessageTheCheckForesees(lines.back());
    // Status 1 goes with a foreseen message and with nothing else: a world with hints or warnings
    // alone still gives 0.
    EXPECT_EQ(status, foreseen.empty() ? 0 : 1);
    // Runs the game itself after the check. If the game's messages or the order in which it loads
    // things change, this fails even though the check still writes its expected lines.
    EXPECT_EQ(GameMessage(), foreseen);
}

// The table's names become parts of the test names, so they must be unique and made of letters,
// digits and underscores only, which is what GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(BrokenWorlds, CheckTest, ::testing::ValuesIn(BrokenWorlds()),
                         [](const ::testing::TestParamInfo<BrokenWorld>& param) { return param.param.name; });

// The small world is the starting point of all the broken ones. If it were not clean itself, their
// expected lines would be mixed with findings that have nothing to do with their change.
TEST(CheckWorldTest, TheSmallWorldAndTheSampleWorldCheckClean) {
    {
        // The inner block ends this world before the next is made, so the previous current
        // directory is back and the folder gone by then.
        TempWorld world;
        WriteSmallWorld(world);
        int status = -1;
        EXPECT_EQ(CheckLines(status), std::vector<std::string>{kClean});
        EXPECT_EQ(status, 0);
    }
    TempWorld world;
    // Checks a copy of the sample world, as the check works on the current directory. The source
    // path comes from the build, because the test has already moved into the temporary folder.
    std::filesystem::copy(std::filesystem::path(QUARNBY_SOURCE_DIR) / "world", world.Path(),
                          std::filesystem::copy_options::recursive);
    int status = -1;
    EXPECT_EQ(CheckLines(status), std::vector<std::string>{kClean});
    EXPECT_EQ(status, 0);
}

// Many problems in one world: every one of them is found in the one run, each in its place.
TEST(CheckWorldTest, ReportsEveryProblemInOneRun) {
    TempWorld world;
    WriteSmallWorld(world);
    auto rows = MapRows();
    // The first character is the letter o, not a zero. This is the first thing to fail when the
    // game loads, so the summary quotes it, although the list starts with Item.db.
    rows[0].replace(0, 3, "o00");
    // Offset 40 is 4 * 10, the last field of the row, hence column 41. The replacement keeps three
    // characters, so the row stays 43 long and gets no hint about its length.
    rows[5].replace(40, 3, "1  ");
    world.Write("World.map", CrLf(rows));
    world.Remove("graphic/rock.bmp");
    world.Remove("graphic/knight.bmp");
    int status = -1;
    const std::vector<std::string> lines = CheckLines(status);
    EXPECT_EQ(status, 1);
    // The list is ordered by file, then by place, while the verdict follows the order of loading:
    // the missing rock picture comes first here but would fail only in the first frame, and the
    // knight is loaded after the map.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Item.db:9:1: error: graphic\\rock.bmp is not there; used by cell (4, 3): the tile pass "
                         "fails with \"Fel i programet!\"",
                         "World.map:1:1: error: 'o00' is not a valid integer value",
                         "World.map:6:41: error: '1  ' is not a valid integer value",
                         "World.map:6:41: hint: the field '1  ' ends in a space; the game allows spaces only before "
                         "the number: write '  1' or '001'",
                         "graphic/knight.bmp:1:1: error: Cannot open file graphic/knight.bmp",
                         "4 errors, 1 hint, 0 warnings: the game stops loading with \"'o00' is not a valid integer "
                         "value\"",
                     }));
}

// A picture that is there but may not be read is said to be so, with who may read it: never
// that it is not there. Root reads any file, so a child process runs the check as nobody then.
TEST(CheckWorldTest, AnUnreadablePictureIsSaidToBeUnreadableByWhom) {
    TempWorld world;
    WriteSmallWorld(world);
    namespace fs = std::filesystem;
    // Lets other users enter and list the world's folder. Otherwise a child running as nobody
    // could be stopped at the folder and would never reach the picture.
    fs::permissions(world.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    // Replaces all permission bits, leaving --w-------. The owner cannot read the file either, so
    // the case also works when the tests are not run as root and no change of user takes place.
    fs::permissions(world.Path() / "graphic/rock.bmp", fs::perms::owner_write);
    // The change of user cannot be undone, so it happens in a child; the parent keeps its rights
    // and can still remove the folder. The exit code tells what happened: 0 as expected, 1 other
    // lines, 2 a wrong status, 3 no change of user, 4 a user without a name.
    const ChildOutcome run = RunInChildProcess([] {
        // The group is changed first: once the process has given up root by setuid, it may no
        // longer change its group.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 3;
        struct stat status {};
        ::stat("graphic/rock.bmp", &status);
        const auto name = [](uid_t uid) {  // getpwuid's record is overwritten by its next call
            const passwd* entry = ::getpwuid(uid);
            return entry ? std::string(entry->pw_name) : std::string();
        };
        const std::string user = name(::geteuid()), owner = name(status.st_uid);
        // A user id without an entry in the user database, as can occur in a container, leaves no
        // name to build the expected line from, so the case ends with a code of its own.
        if (user.empty() || owner.empty()) return 4;
        int code = -1;
        const std::vector<std::string> lines = CheckLines(code);
        const std::vector<std::string> expected = {
            "Item.db:9:1: error: graphic\\rock.bmp is there but cannot be read by " + user +
                ", who runs the game: it is --w------- and owned by " + owner +
                "; let every user read it (chmod a+r); used by cell (4, 3): the tile pass fails with \"Fel i "
                "programet!\"",
            std::string("1 error, 0 hints, 0 warnings: ") + kFirstFrameFails};
        if (lines != expected) {
            // The child has only its exit code to hand back, so the lines it got go to standard
            // error, where they can be read beside the failure.
            for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
            return 1;
        }
        // The lines match at this point; what is left to check is that a picture needed by a cell
        // and not readable gives status 1.
        return code == 1 ? 0 : 2;
    });
    EXPECT_EQ(run.code, 0) << "exactly the unreadable picture's line, and status 1";
}

// The address space this process has mapped, in bytes.
long MappedBytes() {
    // The first number in statm is the size of the process's address space in pages, so it is
    // multiplied by the page size. If the file cannot be read, the result is 0 and a limit built
    // on it would be too tight for the process.
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    statm >> pages;
    return pages * ::sysconf(_SC_PAGESIZE);
}

// A 24-bit picture's 54 bytes of headers, the file then made as long as its rows need without
// writing them (a sparse file), so that a large world is made in no time.
void WriteLargeBmp(const TempWorld& world, const std::string& name, int width, int height,
                   std::uint32_t compression = kBmpRgb, int bits = 24) {
    // Width times bits is divided by 8 before the padding, which is exact for the 8 and 24 bits
    // used here: 4000 pixels of 24 bits give 12000 bytes, 16000 of 8 bits give 16000.
    const std::size_t stride = (std::size_t(width) * std::size_t(bits) / 8 + 3) / 4 * 4;
    // An 8-bit picture has 256 palette entries of four bytes, 1024 in all, between the headers and
    // the rows. 4000 x 2500 at 24 bits comes to 54 + 12000 * 2500 = 30000054 bytes.
    const std::size_t size = 54 + (bits == 8 ? 1024 : 0) + stride * std::size_t(height);
    // No pixels are passed, so the result is just the headers and, for 8 bits, a palette of 256
    // zero entries.
    BmpBytes head = MakeBmp(width, height, bits, std::vector<std::uint32_t>(bits == 8 ? 256 : 0), {}, compression);
    world.Write(name, std::string(head.begin(), head.end()));
    // Extends the file to its full length; the added part reads as zeros and takes up almost no
    // disk space. The name is relative, so the world must be the current directory. A failure here
    // ends this helper only, and the calling test goes on.
    ASSERT_EQ(::truncate(name.c_str(), off_t(size)), 0);
}

// Twelve pictures of 4000 x 2500 pixels, 360 MB, each used by a row of the map: the check
// holds no whole picture, so it runs within 64 MB beyond what the program has mapped.
TEST(CheckWorldTest, AWorldOfLargePicturesIsCheckedWithinBoundedMemory) {
    TempWorld world;
    WriteSmallWorld(world);
    std::vector<std::string> items, rows;
    // One picture, one record and one map row for each k. These eleven pictures and the knight
    // make the twelve.
    for (int k = 0; k < kMapSize; ++k) {
        const std::string name = "large" + std::to_string(k) + ".bmp";
        WriteLargeBmp(world, "graphic/" + name, 4000, 2500);
        items.insert(items.end(), {"Large", "", name, std::to_string(k), "", ""});
        std::string row;
        // Builds a row of equal fields from two zeros and one digit, such as "007 007 ...". That
        // works for k up to 9; the last row, tile 10, needs two digits and is written out below.
        for (int c = 0; c < kMapSize; ++c) row += (c ? " " : "") + std::string(2, '0') + std::to_string(k % 10);
        rows.push_back(k < 10 ? row
                              : std::string(43, ' ').replace(0, 43, "010 010 010 010 010 010 010 010 010 010 010"));
    }
    WriteLargeBmp(world, "graphic/knight.bmp", 4000, 2500);
    // The new catalogue names neither of these, and left in place they would each give a warning,
    // so the output would not be kClean.
    world.Remove("graphic/grass.bmp");
    world.Remove("graphic/rock.bmp");
    world.Write("Item.db", CrLf(items));
    world.Write("World.map", CrLf(rows));
    // 64 MiB is 67108864 bytes, far below the 360 MB of pictures, so a check that kept them all in
    // memory could not finish.
    constexpr long kAllowed = 64L << 20;
    const ChildOutcome run = RunInChildProcess([&] {
        // Computed inside the child, from what that process has mapped itself, so the allowance
        // covers only what the check adds.
        const rlimit limit{rlim_t(MappedBytes() + kAllowed), RLIM_INFINITY};
        // Beyond this limit a request for memory fails, so too large a use shows as a failed run
        // and not just as a high figure. Set in the child, it leaves the other tests alone.
        if (::setrlimit(RLIMIT_AS, &limit) != 0) return 3;
        int status = -1;
        const std::vector<std::string> lines = CheckLines(status);
        return lines == std::vector<std::string>{kClean} && status == 0 ? 0 : 1;
    });
    EXPECT_EQ(run.code, 0) << "the world checks clean within the limit";
    // Tested apart from the upper bound, which a negative figure would also satisfy.
    EXPECT_GE(run.peakGrowth, 0);
    EXPECT_LT(run.peakGrowth, kAllowed);
    // Puts the figure into GoogleTest's XML report, so that growth can be followed while it is
    // still below the limit.
    RecordProperty("peak_growth_bytes", std::to_string(run.peakGrowth));

    // A run-length coded picture is read whole, as the game reads it: 16000 x 4000 of 8 bits is
    // more than the limit allows, and running out names it. AddressSanitizer's allocator ends
    // the process when memory runs out instead of throwing, so there is nothing to name.
    if (test_support::kAddressSanitizer) return;
    // Replaces the picture of tile 3. The file is 54 + 1024 + 64000000 = 64001078 bytes, so
    // holding it whole leaves about 3 MB of the allowance for everything else, the decoded pixels
    // included.
    WriteLargeBmp(world, "graphic/large3.bmp", 16000, 4000, kBmpRle8, 8);
    const ChildOutcome tight = RunInChildProcess([&] {
        const rlimit limit{rlim_t(MappedBytes() + kAllowed), RLIM_INFINITY};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) return 3;
        int status = -1;
        try {
            CheckLines(status);
        } catch (const std::runtime_error& error) {
            return std::string(error.what()) == "out of memory while checking graphic\\large3.bmp" ? 0 : 1;
        }
        return 2;
    });
    EXPECT_EQ(tight.code, 0) << "the error names the picture being checked";
}

// A gibibyte of NUL bytes as Item.db's one line (a sparse file): the check gives the game's
// message, reading no more of the file than the game keeps of it.
TEST(CheckWorldTest, AHugeOneLineCatalogueIsCheckedWithinBoundedMemory) {
    TempWorld world;
    WriteSmallWorld(world);
    // Makes the file, empty, as truncate changes the length of an existing file but does not
    // create one.
    world.Write("Item.db", "");
    ASSERT_EQ(::truncate("Item.db", off_t{1} << 30), 0);
    // No limit on the address space is set here; the child's peak growth is compared afterwards
    // instead.
    const ChildOutcome run = RunInChildProcess([] {
        int status = -1;
        const std::vector<std::string> lines = CheckLines(status);
        if (status != 1 || lines.empty()) return 1;
        // Searches the last line for the verdict rather than comparing all the output, so the test
        // does not depend on which hints such a file gets. Code 1 means a wrong status or no
        // output, 2 another verdict.
        return lines.back().find("the game stops loading with \"'' is not a valid integer value\"") == std::string::npos
                   ? 2
                   : 0;
    });
    EXPECT_EQ(run.code, 0) << "status 1 and the game's message in the verdict";
    EXPECT_GE(run.peakGrowth, 0);
    // The bound is a multiple of the length of line that the text reader keeps, not of the file's
    // size, so it follows that constant if it changes. A check that read the whole line into
    // memory would grow by the full gibibyte.
    EXPECT_LT(run.peakGrowth, 8 * long(toolkit::TTextFile::kKeptLineLength));
}

}  // namespace
