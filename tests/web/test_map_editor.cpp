/*
 * Checks map painting, undo and catalogue edits by comparing the bytes of whole files, so a
 * changed separator, line end or number form outside the edited part fails a test. Results also go
 * through ReadMap and ReadCatalogue, the game's own readers, so the editor's idea of a field or
 * record has to match the game's. The map tests drive a TMapEditor, which keeps the bytes and the
 * undo steps. The catalogue tests ask a function for a splice and apply it to a fresh copy of the
 * input.
 */
#include "platform/web/map_editor.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "main/world_reading.h"

namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::string Painted(const std::string& map, int column, int row, int entry) {
    web::TMapEditor editor(Bytes(map));
    editor.Paint(column, row, entry);
    return Text(editor.Bytes());
}

// Which field of the file filled cell (column, row), and with which entry: -1 for none.
std::int32_t EntryByTheGame(const std::string& map, int column, int row) {
    std::array<TTitle, kItemCount> items{};
    for (int k = 0; k < kItemCount; ++k) items[k].Number = k;
    // The grid holds kMapSize by kMapSize titles, so it goes on the heap instead of into the stack
    // frame.
    auto cells = std::make_unique<std::array<std::array<TTitle, kMapSize>, kMapSize>>();
    TReadReport report;
    toolkit::TTextFile file(Bytes(map));
    ReadMap(file, items, *cells, &report);
    // The report is indexed by column first, then row. An unfilled cell gives -1, which cannot be
    // mistaken for a painted entry because the editor refuses negative ones.
    const auto& field = report.Fields[column][row];
    return field ? field->Entry : -1;
}

// The map and the expected result are both complete file contents, line ends and trailing bytes
// included.
struct PaintCase {
    const char* what;
    std::string map;
    int column, row, entry;
    std::string expected;
};

TEST(MapEditor, PaintingChangesOnlyThePaintedFieldsAndTheGameReadsThem) {
    // Eleven fields, columns 0 to 10, fill one whole row of the map.
    const std::string row = "000 001 002 003 004 005 006 007 008 009 010";
    // A field is three bytes plus one separator, so column c starts 4 * c bytes into its line. In
    // the second case column 2 starts at byte 8, and the field there is two blanks and a 7, which
    // become 005. In the "xy" case only two bytes follow byte 8, which is no whole field, so they
    // are replaced. New rows copy the line end the file already uses, and a file whose last line
    // had no end still has none after growing.
    const PaintCase cases[] = {
        {"a field in the middle", row + "\r\n" + row + "\r\n", 3, 1, 42,
         row + "\r\n000 001 002 042 004 005 006 007 008 009 010\r\n"},
        {"odd number forms keep their bytes", "$0A +07   7 x0b\r\n", 2, 0, 5, "$0A +07 005 x0b\r\n"},
        {"a field that does not load is overwritten", "0q0 001\r\n", 0, 0, 9, "009 001\r\n"},
        {"lines ending in CR alone, and no end", "001 002\r003 004", 1, 1, 100, "001 002\r003 100"},
        {"an LF alone is part of the line", "001\n002\r\n", 1, 0, 7, "001\n007\r\n"},
        {"past the row's last field: the fields between take the entry", "001 002\r\n", 4, 0, 5,
         "001 002 005 005 005\r\n"},
        {"what follows the last whole field is replaced", "001 002 xy\r\n", 2, 0, 5, "001 002 005\r\n"},
        {"an empty row", "\r\n001\r\n", 1, 0, 3, "003 003\r\n001\r\n"},
        {"rows past the end as empty lines, the file's own line end", "001\r", 0, 2, 4, "001\r\r004\r"},
        {"a last line without an end gets one", "001\r\n002", 0, 3, 4, "001\r\n002\r\n\r\n004"},
        {"an empty file", "", 1, 0, 8, "008 008"},
        {"rows go before a Ctrl-Z and what follows it",
         "001\r\n\x1a"
         "junk",
         0, 1, 6,
         "001\r\n006\r\n\x1a"
         "junk"},
    };
    for (const auto& c : cases) {
        const std::string painted = Painted(c.map, c.column, c.row, c.entry);
        EXPECT_EQ(painted, c.expected) << c.what;
        // The exact bytes alone would not show that the game finds the entry in the same cell, so
        // the painted file is read back too.
        EXPECT_EQ(EntryByTheGame(painted, c.column, c.row), c.entry) << c.what;
    }
}

// The paints below leave three undo steps: the single paint of 2, the stroke with both of its 3s,
// and the paint of 4. Paints that change nothing return false and must not add a step.
TEST(MapEditor, UndoAndRedoGoStepByStepAndAStrokeIsOneStep) {
    const std::string map = "001 001 001\r\n001 001 001\r\n";
    web::TMapEditor editor(Bytes(map));
    EXPECT_FALSE(editor.Undo());
    EXPECT_TRUE(editor.Paint(0, 0, 2));
    editor.BeginStroke();
    EXPECT_TRUE(editor.Paint(1, 0, 3));
    EXPECT_FALSE(editor.Paint(1, 0, 3));  // the same again changes nothing
    EXPECT_TRUE(editor.Paint(2, 1, 3));
    editor.EndStroke();
    EXPECT_FALSE(editor.Paint(0, 0, 2));
    EXPECT_TRUE(editor.Paint(0, 1, 4));
    const std::string all = "002 003 001\r\n004 001 003\r\n";
    EXPECT_EQ(Text(editor.Bytes()), all);

    // Newest state first: states[i] is the file after i undos, and the last one is the untouched
    // map.
    const std::string states[] = {all, "002 003 001\r\n001 001 003\r\n", "002 001 001\r\n001 001 001\r\n", map};
    for (std::size_t i = 1; i < std::size(states); ++i) {
        EXPECT_TRUE(editor.Undo());
        EXPECT_EQ(Text(editor.Bytes()), states[i]) << "undo " << i;
    }
    EXPECT_FALSE(editor.Undo());
    // The index is unsigned, so it is tested before it is decremented: it starts at 3 and the body
    // sees 2, 1 and 0.
    for (std::size_t i = std::size(states) - 1; i-- > 0;) {
        EXPECT_TRUE(editor.Redo());
        EXPECT_EQ(Text(editor.Bytes()), states[i]) << "redo to " << i;
    }
    EXPECT_FALSE(editor.Redo());

    // A paint after an undo forgets what was taken back.
    EXPECT_TRUE(editor.Undo());
    // The undo above took back the 4 in row 1. Once this paint is made that 4 cannot return, so
    // the row still begins with 001 below.
    EXPECT_TRUE(editor.Paint(2, 0, 9));
    EXPECT_FALSE(editor.Redo());
    EXPECT_EQ(Text(editor.Bytes()), "002 003 009\r\n001 001 003\r\n");
}

// The first paint drops the partial field "xy" and fills columns 1 to 3. The second adds three
// empty rows and row 4 before the Ctrl-Z. One undo has to bring back the dropped bytes as well as
// remove the added ones.
TEST(MapEditor, UndoRestoresAGrownFileExactly) {
    const std::string map = "001 xy\r\n\x1a";
    web::TMapEditor editor(Bytes(map));
    editor.BeginStroke();
    EXPECT_TRUE(editor.Paint(3, 0, 7));
    EXPECT_TRUE(editor.Paint(2, 4, 8));
    editor.EndStroke();
    EXPECT_EQ(Text(editor.Bytes()), "001 007 007 007\r\n\r\n\r\n\r\n008 008 008\r\n\x1a");
    EXPECT_TRUE(editor.Undo());
    EXPECT_EQ(Text(editor.Bytes()), map);
}

// The undo takes back the first paint while the stroke is still open. The two paints after it
// share a new step, so a single undo removes both.
TEST(MapEditor, AnUndoInTheMiddleOfAStrokeEndsItsStep) {
    web::TMapEditor editor(Bytes("001 001 001\r\n"));
    editor.BeginStroke();
    EXPECT_TRUE(editor.Paint(0, 0, 2));
    EXPECT_TRUE(editor.Undo());
    EXPECT_TRUE(editor.Paint(1, 0, 2));
    EXPECT_TRUE(editor.Paint(2, 0, 2));
    editor.EndStroke();
    EXPECT_TRUE(editor.Undo());
    EXPECT_EQ(Text(editor.Bytes()), "001 001 001\r\n");
    EXPECT_FALSE(editor.Undo());  // the first paint was taken back on its own
}

// Cells come row by row, eleven to a row, so index 22 is column 0 of row 2 and index 24 its column
// 2. The empty row 1 still takes up indexes 11 to 21, all without an entry.
TEST(MapEditor, CellEntriesAreTheGamesReading) {
    const auto cells = web::CellEntries(Bytes("001 +07   7\r\n\r\n005 0q0 009\r\n"));
    EXPECT_EQ(cells[0], 1);
    EXPECT_EQ(cells[1], 7);
    EXPECT_EQ(cells[2], 7);
    EXPECT_EQ(cells[3], -1);
    EXPECT_EQ(cells[11], -1);
    EXPECT_EQ(cells[22], 5);
    EXPECT_EQ(cells[23], -1);  // a field that does not load fills nothing
    EXPECT_EQ(cells[24], 9);
}

std::string Spliced(const std::string& bytes, const web::TMapSplice& splice) {
    auto data = Bytes(bytes);
    web::ApplySplice(data, splice);
    return Text(data);
}

// Entry k's six lines as the game reads them.
std::array<std::string, 6> RecordByTheGame(const std::string& catalogue, int k) {
    auto items = std::make_unique<std::array<TTitle, kItemCount>>();
    toolkit::TTextFile file(Bytes(catalogue));
    ReadCatalogue(file, *items);
    const TTitle& t = (*items)[std::size_t(k)];
    // The order is that of the lines in the file, the number being the fourth. It is turned back
    // into text from its value, so it equals the written line only when that was plain decimal
    // such as "1".
    return {t.Text1.Str(), t.Text2.Str(), t.Pictures[0].Str(), std::to_string(t.Number), t.Text5.Str(), t.Text6.Str()};
}

TEST(MapEditor, ARecordIsAppendedInTheFilesOwnLayout) {
    // The second and last lines are empty on purpose: an empty line still counts as one of the
    // record's six.
    const std::array<std::string, 6> added = {"Moss", "", "moss.bmp", "1", "passable", ""};
    const std::string record = "A\r\nB\r\na.bmp\r\n1\r\n\r\n\r\n";
    const struct {
        const char* what;
        std::string catalogue, expected;
    } cases[] = {
        {"after the last record", record, record + "Moss\r\n\r\nmoss.bmp\r\n1\r\npassable\r\n\r\n"},
        {"lines ending in CR alone", "A\rB\ra.bmp\r1\r\r\r", "A\rB\ra.bmp\r1\r\r\rMoss\r\rmoss.bmp\r1\rpassable\r\r"},
        {"a last line without its end", "A\r\nB\r\na.bmp\r\n1\r\nx\r\ny",
         "A\r\nB\r\na.bmp\r\n1\r\nx\r\ny\r\nMoss\r\n\r\nmoss.bmp\r\n1\r\npassable\r\n\r\n"},
        {"a record cut short gets its empty lines", "A\r\nB\r\na.bmp\r\n1",
         "A\r\nB\r\na.bmp\r\n1\r\n\r\n\r\nMoss\r\n\r\nmoss.bmp\r\n1\r\npassable\r\n\r\n"},
        {"before a Ctrl-Z and what follows it",
         record + "\x1a"
                  "junk",
         record + "Moss\r\n\r\nmoss.bmp\r\n1\r\npassable\r\n\r\n\x1a"
                  "junk"},
        {"an empty file", "", "Moss\r\n\r\nmoss.bmp\r\n1\r\npassable\r\n\r\n"},
    };
    for (const auto& c : cases) {
        const std::string appended = Spliced(c.catalogue, web::AppendRecord(Bytes(c.catalogue), added));
        EXPECT_EQ(appended, c.expected) << c.what;
        const int entries = web::CatalogueEntries(Bytes(appended));
        // A record cut short already counts as an entry, so it is completed with empty lines and
        // the count rises by one, not two. An empty file goes from 0 to 1.
        EXPECT_EQ(entries, web::CatalogueEntries(Bytes(c.catalogue)) + 1) << c.what;
        EXPECT_EQ(RecordByTheGame(appended, entries - 1), added) << c.what;
    }
}

TEST(MapEditor, ALineOfARecordIsReplacedAndNothingElse) {
    // The first record ends its lines with CR LF and the second with CR alone, so a replacement
    // that rewrote line ends would show.
    const std::string catalogue = "A\r\nB\r\na.bmp\r\n1\r\n\r\n\r\nC\rD\rc.bmp\r2\r\r";
    EXPECT_EQ(Spliced(catalogue, web::ReplaceRecordLine(Bytes(catalogue), 1, 0, "Cliff")),
              "A\r\nB\r\na.bmp\r\n1\r\n\r\n\r\nCliff\rD\rc.bmp\r2\r\r");
    EXPECT_EQ(Spliced(catalogue, web::ReplaceRecordLine(Bytes(catalogue), 0, 2, "new.bmp")),
              "A\r\nB\r\nnew.bmp\r\n1\r\n\r\n\r\nC\rD\rc.bmp\r2\r\r");
    EXPECT_THROW(web::ReplaceRecordLine(Bytes(catalogue), 2, 0, "x"), std::invalid_argument);
    // A line break in the new text would push the lines after it out of their places in the
    // record.
    EXPECT_THROW(web::ReplaceRecordLine(Bytes(catalogue), 0, 0, "two\r\nlines"), std::invalid_argument);
    EXPECT_THROW(web::ReplaceRecordLine(Bytes("A\r\nB"), 0, 3, "1"), std::invalid_argument);
}

TEST(MapEditor, AFullCatalogueTakesNoMoreEntries) {
    std::string catalogue;
    for (int k = 0; k < kItemCount; ++k) catalogue += "T\r\n\r\nt.bmp\r\n1\r\n\r\n\r\n";
    EXPECT_EQ(web::CatalogueEntries(Bytes(catalogue)), kItemCount);
    EXPECT_THROW(web::AppendRecord(Bytes(catalogue), {"X", "", "x.bmp", "1", "", ""}), std::invalid_argument);
}

TEST(MapEditor, CellsAndEntriesOutsideTheMapAreRefused) {
    // Column 11 is one past the last, and 1000 needs four digits where a field has three bytes.
    for (const auto& [column, row, entry] : {std::tuple{11, 0, 1}, {0, -1, 1}, {0, 0, 1000}, {0, 0, -1}})
        EXPECT_THROW(web::PaintSplice(Bytes("001\r\n"), column, row, entry), std::out_of_range);
}

}  // namespace
