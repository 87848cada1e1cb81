#include "commands/check.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "commands/picture_hints.h"
#include "commands/world_places.h"
#include "main/world_reading.h"
#include "toolkit/files/charset.h"
#include "toolkit/files/exceptions.h"
#include "toolkit/files/files.h"
#include "toolkit/files/textfile.h"

namespace commands {

namespace {

constexpr std::uint8_t kCtrlZ = 0x1A;

// A picture that cells drew, by its file name.
struct TPictureSeen {
    int Width = 0;
    int Height = 0;
    std::int32_t Entry = 0;  // the first entry that named it
};

std::string Plural(std::size_t count, const std::string& word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

class TChecker {
public:
    int Run(std::ostream& out, std::string_view folder);

private:
    // A line; by default what decides the problem is the text of its file, when a data file.
    void Add(int fileRank, const TFileText& file, std::size_t at, TSeverity severity, const std::string& message,
             std::optional<unsigned> depends = std::nullopt);
    void AddLoadFailure(int fileRank, const TFileText& file, std::size_t at, const std::string& message);
    void LineEndHints(int fileRank, const TFileText& file);
    void CheckCatalogue();
    void RecordHints(const TFileText& file);
    void CheckMap();
    void FieldHint(const TFileText& file, std::size_t at);
    void RowLengthHints(const TFileText& file);
    void WorldBelowHint();
    void CheckKnight();
    void PictureFileHints(int fileRank, const TFileText& file, std::size_t at, const std::string& fileName,
                          bool loaded);
    void CheckCells();
    bool RowWithoutFields(int row);
    void PictureWarnings();
    void UnnamedPictureWarnings();

    std::array<TTitle, kItemCount> items_;
    std::array<std::array<TTitle, kMapSize>, kMapSize> map_;
    TFileText catalogueText_{kCatalogueFile};
    TFileText mapText_{kMapFile};
    std::vector<TRecordPlace> records_;
    TReadReport mapReport_;  // the map's failures, and the field that filled each cell
    bool catalogueOpened_ = false;
    bool catalogueRead_ = false;       // opened, and read without a failure
    std::size_t cellsNotChecked_ = 0;  // cells without a picture while a data file fails
    bool mapOpened_ = false;
    bool mapRead_ = false;
    std::set<std::pair<int, int>> failedFields_;  // (column, row) of map fields that failed
    std::string loadFailure_;                     // the first, which the game's error box would show
    bool cellFails_ = false;
    std::vector<bool> entryUsed_ = std::vector<bool>(kItemCount, false);
    std::map<std::string, TPictureSeen> pictures_;
    std::map<std::string, std::int32_t> failedPictures_;  // by file name: the first entry that named it
    std::vector<TProblem> lines_;
    std::string folder_;  // the world's folder as the caller names it
};

void TChecker::Add(int fileRank, const TFileText& file, std::size_t at, TSeverity severity, const std::string& message,
                   std::optional<unsigned> depends) {
    const unsigned byFile = fileRank == 0 ? kOnCatalogue : fileRank == 1 ? kOnMap : kOnNothing;
    lines_.push_back({fileRank, at, 0, lines_.size(), file.Place(at), severity, message, depends.value_or(byFile)});
}

void TChecker::AddLoadFailure(int fileRank, const TFileText& file, std::size_t at, const std::string& message) {
    if (loadFailure_.empty()) loadFailure_ = message;
    Add(fileRank, file, at, TSeverity::Error, message);
}

// Line ends of LF alone, which the game takes for text. (A byte-order mark is a fault of the
// whole file: FoldFollowOnProblems.)
void TChecker::LineEndHints(int fileRank, const TFileText& file) {
    const std::vector<std::uint8_t>& bytes = file.Bytes();
    const auto end = std::find(bytes.begin(), bytes.end(), kCtrlZ);
    const bool anyCr = std::find(bytes.begin(), end, '\r') != end;
    for (auto i = bytes.begin(); i != end; ++i) {
        if (*i != '\n' || (i != bytes.begin() && i[-1] == '\r')) continue;
        Add(fileRank, file, std::size_t(i - bytes.begin()), TSeverity::Hint,
            anyCr ? "this line ends in LF alone, which the game does not take for a line end: it reads the next "
                    "line as part of this one; end the line with CR LF"
                  : "the lines end in LF alone, which the game does not take for a line end: it reads the whole "
                    "file as one line; save the file with CR LF (Windows) line ends");
        break;
    }
}

void TChecker::CheckCatalogue() {
    LineEndHints(0, catalogueText_);
    TReadReport read;
    try {
        toolkit::TTextFile file(kCatalogueFile);
        catalogueOpened_ = true;
        ReadCatalogue(file, items_, &read);
    } catch (const toolkit::Exception& error) {
        AddLoadFailure(0, catalogueText_, 0, error.Message());
        if (!catalogueText_.Read()) WorldBelowHint();
        return;
    }
    records_ = std::move(read.Records);
    RecordHints(catalogueText_);
    for (const auto& failure : read.Failures) {
        AddLoadFailure(0, catalogueText_, failure.At, failure.Message);
        // A number line's failure: say whose number it is, the game's message first.
        if (!failure.Message.ends_with("is not a valid integer value")) continue;
        for (std::size_t k = records_.size(); k-- > 0;)
            if (records_[k].Start <= failure.At) {
                lines_.back().Message += " (the number of tile " + std::to_string(k) + ")";
                break;
            }
    }
    catalogueRead_ = read.Failures.empty();
}

// A hint for each record that the end of the file cuts short.
void TChecker::RecordHints(const TFileText& text) {
    for (std::size_t entry = 0; entry < records_.size(); ++entry) {
        const TRecordPlace& place = records_[entry];
        if (place.Held == kRecordLines) continue;
        if (place.Blank)
            Add(0, text, place.Start, TSeverity::Hint,
                "a blank line at the end of the file starts another record (tile " + std::to_string(entry) +
                    "), whose number line is then empty; delete the blank line");
        else
            Add(0, text, place.Start, TSeverity::Hint,
                "the record of tile " + std::to_string(entry) + " is cut short by the end of the file: it has " +
                    std::to_string(place.Held) +
                    " of its six lines, and the rest read as empty; give every "
                    "record six lines (name, description, picture, number and two more)");
    }
}

void TChecker::CheckMap() {
    LineEndHints(1, mapText_);
    try {
        toolkit::TTextFile file(kMapFile);
        mapOpened_ = true;
        ReadMap(file, items_, map_, &mapReport_);
    } catch (const toolkit::Exception& error) {
        AddLoadFailure(1, mapText_, 0, error.Message());
        return;
    }
    for (const auto& failure : mapReport_.Failures) {
        AddLoadFailure(1, mapText_, failure.At, failure.Message);
        FieldHint(mapText_, failure.At);
        const auto& rows = mapReport_.Rows;
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (failure.At >= rows[r].Start && failure.At <= rows[r].End)
                failedFields_.insert({int((failure.At - rows[r].Start) / std::size_t(kFieldPitch)), int(r)});
    }
    mapRead_ = mapReport_.Failures.empty();
    RowLengthHints(mapText_);
}

// A field that fails for a space after its number: say how to write it. Only where the field
// stands after a separator, since a row shifted by other bytes fails at every field.
void TChecker::FieldHint(const TFileText& file, std::size_t at) {
    const std::vector<std::uint8_t>& bytes = file.Bytes();
    constexpr std::size_t kWidth = kFieldWidth;
    if (at + kWidth > bytes.size()) return;
    if (at > 0 && bytes[at - 1] != ' ' && bytes[at - 1] != '\n' && bytes[at - 1] != '\r') return;
    const std::string field(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + kWidth));
    const std::size_t first = field.find_first_not_of(' '), last = field.find_last_not_of(' ');
    if (first == std::string::npos || last == kWidth - 1) return;
    const std::string number = field.substr(first, last - first + 1);
    std::string fix = "'" + std::string(kWidth - number.size(), ' ') + number + "'";
    if (number.find_first_not_of("0123456789") == std::string::npos)
        fix += " or '" + std::string(kWidth - number.size(), '0') + number + "'";
    Add(1, file, at, TSeverity::Hint,
        "the field '" + field + "' ends in a space; the game allows spaces only before the number: write " + fix);
}

// Rows of another length than most rows have: fields shift or go missing.
void TChecker::RowLengthHints(const TFileText& file) {
    std::map<std::size_t, int> counts;
    for (const auto& row : mapReport_.Rows) ++counts[row.End - row.Start];
    if (counts.size() < 2) return;
    const std::size_t usual = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                  return a.second < b.second;
                              })->first;
    for (std::size_t r = 0; r < mapReport_.Rows.size(); ++r) {
        const auto& row = mapReport_.Rows[r];
        const std::size_t length = row.End - row.Start;
        if (length == usual) continue;
        Add(1, file, row.Start, TSeverity::Hint,
            "row " + std::to_string(r) + " is " + std::to_string(length) + " characters long and most rows " +
                std::to_string(usual) + ": a row of " + std::to_string(kMapSize) + " fields is " +
                std::to_string(kMapSize * kFieldPitch - 1) +
                " characters, each field three characters with one "
                "space between");
    }
}

// No Item.db in the world's folder: a folder below it that holds a world is likely the one meant.
void TChecker::WorldBelowHint() {
    namespace fs = std::filesystem;
    std::vector<std::string> worlds;
    std::error_code error;
    for (fs::directory_iterator i(".", error), end; !error && i != end; i.increment(error)) {
        const std::string name = i->path().filename().string();
        if (!i->is_directory(error)) continue;
        if (TFileText(name + "/" + kCatalogueFile).Read() && TFileText(name + "/" + kMapFile).Read())
            worlds.push_back(folder_ + name);
    }
    if (worlds.empty()) return;
    std::sort(worlds.begin(), worlds.end());
    Add(0, catalogueText_, 0, TSeverity::Hint,
        "this folder holds no world, but " + InWords(worlds, "and") +
            (worlds.size() == 1 ? " holds one" : " hold one each") +
            " (Item.db and World.map): name the world's own folder",
        kOnNothing);
}

void TChecker::CheckKnight() {
    const TFileText knightText(kKnightFile);
    const std::string found = toolkit::ResolvePath(kKnightFile);
    if (found != kKnightFile && std::filesystem::exists(found))
        Add(2, knightText, 0, TSeverity::Hint,
            std::string("the knight is found only by ignoring letter case, as ") + found +
                ": that works, but fails where file names match case; name the file knight.bmp");
    bool loaded = true;
    try {
        TBitmap knight;
        knight.SetSize(kTileSize, kTileSize);
        knight.LoadFromFile(kKnightFile);
    } catch (const toolkit::Exception& error) {
        AddLoadFailure(2, knightText, 0, error.Message());
        loaded = false;
    }
    PictureFileHints(2, knightText, 0, kKnightFile, loaded);
}

// What the game's message leaves unsaid about a picture file: why it failed to load, with the
// fix, or that it loaded but is cut short.
void TChecker::PictureFileHints(int fileRank, const TFileText& file, std::size_t at, const std::string& fileName,
                                bool loaded) {
    if (!loaded) {
        if (const auto hint = PictureFailureHint(fileName)) Add(fileRank, file, at, TSeverity::Hint, *hint);
    } else if (const auto warning = PictureCutShort(fileName)) {
        Add(fileRank, file, at, TSeverity::Warning, *warning);
    }
}

// Every cell as the first frame draws it, all 121 of them; each picture loaded as the tile
// pass loads it. A cell whose field failed has its line already. While a data file fails, a
// cell without a picture name says nothing new: its entry, or its field, may be one that the
// failure lost; such cells are only counted.
void TChecker::CheckCells() {
    if (!catalogueOpened_ || !mapOpened_) return;
    const int entries = int(records_.size());
    TBitmap tile;
    for (int row = 0; row < kMapSize; ++row) {
        if (mapRead_ && RowWithoutFields(row)) continue;
        for (int column = 0; column < kMapSize; ++column) {
            const TTitle& cell = map_[column][row];
            const auto& field = mapReport_.Fields[column][row];
            const auto fail = [&](const std::string& why) {
                cellFails_ = true;
                lines_.push_back(CellProblem(mapText_, mapReport_, column, row, why, lines_.size()));
            };
            if (failedFields_.contains({column, row})) continue;
            if (field) entryUsed_[std::size_t(field->Entry)] = true;
            if (const auto why = CellWithoutPicture(field, cell, entries)) {
                if (field ? !catalogueRead_ : !mapRead_)
                    ++cellsNotChecked_;
                else
                    fail(*why);
                continue;
            }
            const std::string fileName = TilePictureFile(cell);
            try {
                tile.LoadFromFile(fileName);
            } catch (const toolkit::Exception& error) {
                fail(PictureFailure(fileName, error.Message()));
                failedPictures_.try_emplace(fileName, field->Entry);
                continue;
            }
            pictures_.try_emplace(fileName, TPictureSeen{tile.Width(), tile.Height(), field->Entry});
        }
    }
}

// A row of the map that no field reaches: one line for its eleven cells. False when some
// field of the row was read.
bool TChecker::RowWithoutFields(int row) {
    for (int column = 0; column < kMapSize; ++column)
        if (mapReport_.Fields[column][row]) return false;
    const bool lineThere = std::size_t(row) < mapReport_.Rows.size();
    cellFails_ = true;
    const std::string cells =
        "cells (0, " + std::to_string(row) + ") to (" + std::to_string(kMapSize - 1) + ", " + std::to_string(row) + ")";
    Add(1, mapText_, mapReport_.UnfilledAt(row), TSeverity::Error,
        cells + ": " +
            (lineThere ? "row " + std::to_string(row) + " has no field"
                       : "the map ends before row " + std::to_string(row)) +
            ", so their picture names are empty: " + TilePassFails());
    return true;
}

// Pictures that failed, pictures found only by letter case, pictures cut short or smaller than
// a cell, entries no cell uses.
void TChecker::PictureWarnings() {
    for (const auto& [fileName, entry] : failedPictures_)
        PictureFileHints(0, catalogueText_, records_[std::size_t(entry)].PictureAt, fileName, false);
    for (const auto& [fileName, seen] : pictures_) {
        const std::size_t at = records_[std::size_t(seen.Entry)].PictureAt;
        PictureFileHints(0, catalogueText_, at, fileName, true);
        const std::string exact = toolkit::WithSlashes(fileName);
        const std::string found = toolkit::ResolvePath(fileName);
        if (found != exact)
            Add(0, catalogueText_, at, TSeverity::Hint,
                fileName + " matches " + found +
                    " only by ignoring letter case or the character set: that works, but is slower, and fails on "
                    "systems that match names exactly; spell the name as the file is named");
        if (seen.Width >= kTileSize && seen.Height >= kTileSize) continue;
        const std::string size = std::to_string(seen.Width) + " x " + std::to_string(seen.Height);
        Add(0, catalogueText_, at, TSeverity::Warning,
            fileName + " is " + size +
                " pixels, smaller than a 64 x 64 cell: the part of its cells that it leaves "
                "shows what lay there before, the white of the first frame, then what earlier frames "
                "drew there, the knight included");
    }
    if (!catalogueRead_ || !mapRead_) return;
    for (std::size_t k = 0; k < records_.size(); ++k)
        if (!entryUsed_[k])
            Add(0, catalogueText_, records_[k].Start, TSeverity::Warning,
                "tile " + std::to_string(k) + " is used by no map cell", kOnCatalogue | kOnMap);
}

// Files in graphic/ that neither a catalogue record nor the knight names.
void TChecker::UnnamedPictureWarnings() {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!catalogueRead_ || !fs::is_directory("graphic", error)) return;
    std::set<std::string> named{fs::path(toolkit::ResolvePath(kKnightFile)).lexically_normal().generic_string()};
    for (std::size_t k = 0; k < records_.size(); ++k)
        named.insert(fs::path(toolkit::ResolvePath(TilePictureFile(items_[k]))).lexically_normal().generic_string());
    std::vector<std::string> unnamed;
    for (fs::recursive_directory_iterator i("graphic", fs::directory_options::skip_permission_denied, error), end;
         !error && i != end; i.increment(error)) {
        if (!i->is_regular_file(error)) continue;
        const std::string path = i->path().lexically_normal().generic_string();
        if (!named.contains(path)) unnamed.push_back(path);
    }
    std::sort(unnamed.begin(), unnamed.end());
    for (const std::string& path : unnamed)
        Add(3, TFileText(path), 0, TSeverity::Warning, "no record of Item.db names this picture", kOnCatalogue);
}

int TChecker::Run(std::ostream& out, std::string_view folder) {
    folder_ = folder;
    CheckCatalogue();
    CheckMap();
    CheckKnight();
    CheckCells();
    PictureWarnings();
    UnnamedPictureWarnings();
    FoldFollowOnProblems(lines_, catalogueText_, mapText_, true);
    std::array<std::size_t, 4> counts{};  // by severity
    for (const TProblem& line : lines_) {
        ++counts[std::size_t(line.Severity)];
        out << folder << line.Line() << '\n';
    }
    const std::size_t errors = counts[std::size_t(TSeverity::Error)];
    out << Plural(errors, "error") << ", " << Plural(counts[std::size_t(TSeverity::Hint)], "hint") << ", "
        << Plural(counts[std::size_t(TSeverity::Warning)], "warning") << ": ";
    if (!loadFailure_.empty())
        out << "the game stops loading with \"" << Shown(loadFailure_) << "\""
            << (cellsNotChecked_ ? "; " + Plural(cellsNotChecked_, "cell") + " left unchecked until the data files read"
                                 : "")
            << "\n";
    else if (cellFails_)
        out << "the game loads the world, and its first frame shows \"" << kFailureText << "\"\n";
    else
        out << "the game loads the world and draws every frame\n";
    return errors ? 1 : 0;
}

}  // namespace

int CheckWorld(std::ostream& out, std::string_view folder) {
    const auto checker = std::make_unique<TChecker>();  // the world's tables are large for the stack
    return checker->Run(out, folder);
}

}  // namespace commands
