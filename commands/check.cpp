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

#include "commands/world_places.h"
#include "main/failure_words.h"
#include "main/world_reading.h"
#include "toolkit/files/charset.h"
#include "toolkit/files/convert.h"
#include "toolkit/files/exceptions.h"
#include "toolkit/files/files.h"
#include "toolkit/files/textfile.h"
#include "toolkit/pictures/bmp.h"

namespace commands {

namespace {

constexpr std::uint8_t kCtrlZ = 0x1A;

// A picture that cells drew, by its file name.
struct TPictureSeen {
    int Width = 0;
    int Height = 0;
    std::int32_t Entry = 0;  // the first entry that named it
};

// A picture file loaded as the game loads it, or why it failed.
struct TPictureProbe {
    bool Loaded = false;
    int Width = 0;
    int Height = 0;
    std::string Message;  // the loading's message when it failed
};

// A picture file that failed: the game's message, the first entry that named it, its cells.
struct TFailedPicture {
    std::string Message;
    std::int32_t Entry = 0;
    std::vector<std::pair<int, int>> Cells;
};

// "cell (4, 3)", "3 cells: (4, 3), (5, 3) and (6, 3)", at most kListed cells then how many more.
std::string CellsInWords(const std::vector<std::pair<int, int>>& cells) {
    constexpr std::size_t kListed = 8;
    const auto cell = [](const std::pair<int, int>& c) {
        return "(" + std::to_string(c.first) + ", " + std::to_string(c.second) + ")";
    };
    if (cells.size() == 1) return "cell " + cell(cells[0]);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < cells.size() && i < kListed; ++i) names.push_back(cell(cells[i]));
    if (cells.size() > kListed) names.push_back(std::to_string(cells.size() - kListed) + " more");
    return std::to_string(cells.size()) + " cells: " + InWords(names, "and");
}

// For a file found only by ignoring letter case: "case:FOLDER" when its folder is one so
// found (FOLDER as it is named), which one line then says for all of its files; else empty.
std::string CaseFolder(const std::string& exact, const std::string& found) {
    const std::filesystem::path a = std::filesystem::path(exact).parent_path(),
                                b = std::filesystem::path(found).parent_path();
    return a != b ? "case:" + a.generic_string() + ">" + b.generic_string() : std::string();
}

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
    void ZipHint();
    void CheckKnight();
    void FoldCaseOfFolders();
    void CheckCells();
    const TPictureProbe& Probe(const std::string& fileName);
    bool RowWithoutFields(int row);
    void CellLines();
    void PictureWarnings();
    void UnnamedPictureWarnings();
    void FoldPicturesFolder();
    void FoldShiftedRecords();
    void FoldShiftedFields();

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
    std::map<std::string, TPictureProbe> probes_;  // each picture file loaded once, by its name
    std::map<std::string, TFailedPicture> failedPictures_;
    std::map<std::string, std::vector<std::pair<int, int>>> emptyCells_;  // by why they are empty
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
        if (const auto hint = DataFileHint(kCatalogueFile)) lines_.back().Message += "; " + *hint;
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
        if (const auto hint = DataFileHint(kMapFile)) lines_.back().Message += "; " + *hint;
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
    if (worlds.empty()) {
        ZipHint();
        return;
    }
    std::sort(worlds.begin(), worlds.end());
    Add(0, catalogueText_, 0, TSeverity::Hint,
        "this folder holds no world, but " + InWords(worlds, "and") +
            (worlds.size() == 1 ? " holds one" : " hold one each") +
            " (Item.db and World.map): name the world's own folder",
        kOnNothing);
}

// No Item.db, but a ZIP archive beside it: the world is likely still packed.
void TChecker::ZipHint() {
    namespace fs = std::filesystem;
    std::vector<std::string> zips;
    std::error_code error;
    for (fs::directory_iterator i(".", error), end; !error && i != end; i.increment(error)) {
        std::string extension = i->path().extension().string();
        for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (extension == ".zip" && i->is_regular_file(error)) zips.push_back(folder_ + i->path().filename().string());
    }
    if (zips.empty()) return;
    std::sort(zips.begin(), zips.end());
    Add(0, catalogueText_, 0, TSeverity::Hint,
        "this folder holds no world, but the ZIP archive " + InWords(zips, "and") +
            " may: unpack it, and name the folder it gives",
        kOnNothing);
}

void TChecker::CheckKnight() {
    const TFileText knightText(kKnightFile);
    const std::string found = toolkit::ResolvePath(kKnightFile);
    if (found != kKnightFile && std::filesystem::exists(found)) {
        Add(2, knightText, 0, TSeverity::Hint,
            std::string("the knight is found only by ignoring letter case, as ") + found +
                ": that works, but fails where file names match case; name the file knight.bmp");
        lines_.back().About = CaseFolder(kKnightFile, found);
    }
    const TPictureProbe& probe = Probe(kKnightFile);
    if (!probe.Loaded) {
        // The game's message first, as its box shows it, then what it leaves unsaid.
        AddLoadFailure(2, knightText, 0, probe.Message);
        lines_.back().Message = KnightCause(probe.Message);
        lines_.back().About = kKnightFile;
    } else if (const auto warning = PictureCutShort(kKnightFile)) {
        Add(2, knightText, 0, TSeverity::Warning, *warning);
    }
}

// Every cell as the first frame draws it, all 121 of them; each picture loaded once, as the
// tile pass loads it. A cell whose field failed has its line already. While a data file
// fails, a cell without a picture name says nothing new: its entry, or its field, may be one
// that the failure lost; such cells are only counted.
void TChecker::CheckCells() {
    if (!catalogueOpened_ || !mapOpened_) return;
    const int entries = int(records_.size());
    for (int row = 0; row < kMapSize; ++row) {
        if (mapRead_ && RowWithoutFields(row)) continue;
        for (int column = 0; column < kMapSize; ++column) {
            const TTitle& cell = map_[column][row];
            const auto& field = mapReport_.Fields[column][row];
            if (failedFields_.contains({column, row})) continue;
            if (field) entryUsed_[std::size_t(field->Entry)] = true;
            if (const auto why = CellWithoutPicture(field, cell, entries)) {
                if (field ? !catalogueRead_ : !mapRead_)
                    ++cellsNotChecked_;
                else
                    emptyCells_[*why].push_back({column, row});
                continue;
            }
            const std::string fileName = TilePictureFile(cell);
            const TPictureProbe& probe = Probe(fileName);
            if (!probe.Loaded) {
                const auto failed =
                    failedPictures_.try_emplace(fileName, TFailedPicture{probe.Message, field->Entry, {}});
                failed.first->second.Cells.push_back({column, row});
                continue;
            }
            pictures_.try_emplace(fileName, TPictureSeen{probe.Width, probe.Height, field->Entry});
        }
    }
    CellLines();
}

// Loads a picture as the game does, reading no more of it than the game needs to: the head
// of a picture stored row by row, whose rows cannot make the loading fail; the whole of any
// other, as the game reads it. The memory that a large world's pictures take is so one
// picture's head at a time. Running out of memory names the picture.
const TPictureProbe& TChecker::Probe(const std::string& fileName) {
    const auto [found, added] = probes_.try_emplace(fileName);
    TPictureProbe& probe = found->second;
    if (!added) return probe;
    try {
        toolkit::TBmpPicture picture;
        toolkit::TReadBuffer& buffer = picture.StartLoad();
        toolkit::TFilePart part;
        constexpr std::size_t kHead = toolkit::kInitialReadSize;
        if (toolkit::ReadFilePart(fileName, buffer, kHead, 0, 0, part, toolkit::BmpBytesUsed) != 0)
            throw toolkit::Exception(toolkit::CannotOpenFile(fileName));
        if (!part.whole && !toolkit::BmpPlainRows({buffer.data(), part.length}) &&
            toolkit::ReadFile(fileName, buffer, part.length, toolkit::BmpBytesUsed) != 0)
            throw toolkit::Exception(toolkit::CannotOpenFile(fileName));
        picture.Load(part.length);
        probe = {true, picture.Image().Width, picture.Image().Height, {}};
    } catch (const toolkit::Exception& error) {
        probe.Message = error.Message();
    } catch (const std::bad_alloc&) {
        probes_.erase(found);
        throw std::runtime_error("out of memory while checking " + Shown(fileName));
    }
    return probe;
}

// One line for each cause among the cells: the cells without a picture by why, each picture
// that fails with every cell that uses it.
void TChecker::CellLines() {
    for (const auto& [why, cells] : emptyCells_) {
        cellFails_ = true;
        TProblem line = CellProblem(mapText_, mapReport_, cells[0].first, cells[0].second, why, lines_.size());
        line.Message = CellsInWords(cells) + ": " + why + ": " + TilePassFails();
        lines_.push_back(line);
    }
    for (const auto& [fileName, failed] : failedPictures_) {
        cellFails_ = true;
        Add(0, catalogueText_, records_[std::size_t(failed.Entry)].PictureAt, TSeverity::Error,
            PictureCause(fileName, failed.Message) + "; used by " + CellsInWords(failed.Cells) + ": " + TilePassFails(),
            kOnCatalogue | kOnMap);
        lines_.back().About = fileName;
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
    for (const auto& [fileName, seen] : pictures_) {
        const std::size_t at = records_[std::size_t(seen.Entry)].PictureAt;
        if (const auto warning = PictureCutShort(fileName)) Add(0, catalogueText_, at, TSeverity::Warning, *warning);
        const std::string exact = toolkit::WithSlashes(fileName);
        const std::string found = toolkit::ResolvePath(fileName);
        if (found != exact) {
            Add(0, catalogueText_, at, TSeverity::Hint,
                fileName + " matches " + found +
                    " only by ignoring letter case or the character set: that works, but is slower, and fails on "
                    "systems that match names exactly; spell the name as the file is named");
            lines_.back().About = CaseFolder(exact, found);
        }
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

// No graphic folder: one line for it in place of every picture's failure.
void TChecker::FoldPicturesFolder() {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!catalogueOpened_ || fs::is_directory(toolkit::ResolvePath("graphic"), error)) return;
    // The folders that hold BMP files are those the map maker may have meant.
    std::vector<std::string> holders;
    for (fs::directory_iterator i(".", error), end; !error && i != end; i.increment(error)) {
        if (!i->is_directory(error)) continue;
        std::error_code inner;
        for (fs::directory_iterator j(i->path(), inner), last; !inner && j != last; j.increment(inner)) {
            std::string extension = j->path().extension().string();
            for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (extension == ".bmp") {
                holders.push_back(i->path().filename().string());
                break;
            }
        }
    }
    std::sort(holders.begin(), holders.end());
    const std::string message =
        holders.empty()
            ? "this world has no graphic folder, which holds the knight and the tiles' pictures"
            : "the pictures' folder is graphic; this world has " + InWords(holders, "and") + ": rename it graphic";
    const TFileText place(holders.empty() ? std::string("graphic") : holders[0]);
    TProblem cause{2, 0, 0, lines_.size(), place.Place(0), TSeverity::Error, message, kOnNothing};
    FoldUnder(lines_, cause, [](const TProblem& p) { return !p.About.empty() && !p.About.starts_with("case:"); });
}

// A folder found only by ignoring letter case: one line for all of its files.
void TChecker::FoldCaseOfFolders() {
    std::map<std::string, std::size_t> folders;  // "case:EXACT>FOUND" and how many
    for (const TProblem& line : lines_)
        if (line.About.starts_with("case:")) ++folders[line.About];
    for (const auto& [key, count] : folders) {
        if (count < 2) continue;
        const std::string& about = key;  // a lambda cannot capture a structured binding in C++20
        const std::size_t split = about.find('>');
        const std::string exact = about.substr(5, split - 5), found = about.substr(split + 1);
        const auto first =
            std::find_if(lines_.begin(), lines_.end(), [&](const TProblem& p) { return p.About == about; });
        TProblem cause = *first;
        cause.About.clear();
        cause.Message = "the folder " + exact + " is found only by ignoring letter case, as " + found +
                        ": that works, but is slower, and fails on systems that match names exactly; name the "
                        "folder " +
                        std::filesystem::path(exact).filename().string();
        FoldUnder(lines_, cause, [&](const TProblem& p) { return p.About == about; });
    }
}

namespace {

// Whether a catalogue line reads as a picture's name: a name ending in .bmp, or a file in graphic.
bool LooksLikePicture(const std::string& line) {
    if (line.empty()) return false;
    std::string lower = line;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower.ends_with(".bmp")) return true;
    std::error_code error;
    return std::filesystem::is_regular_file(toolkit::ResolvePath("graphic\\" + line), error);
}

bool LooksLikeNumber(const std::string& line) {
    try {
        toolkit::StrToInt(line);
        return true;
    } catch (const toolkit::Exception&) {
        return false;
    }
}

}  // namespace

// A record that lost a line, or gained one: every record after it is read shifted, its
// picture and number in the wrong lines. One line at the first record that goes wrong, in
// place of what follows from it.
void TChecker::FoldShiftedRecords() {
    if (!catalogueOpened_) return;
    std::vector<std::string> lines;
    std::vector<std::size_t> starts;
    try {
        toolkit::TTextFile file(kCatalogueFile);
        while (!file.Eof() && lines.size() < std::size_t(kRecordLines) * (kItemCount + 2)) {
            starts.push_back(file.Position());
            lines.push_back(file.ReadLine());
        }
    } catch (const toolkit::Exception&) {
        return;
    }
    const auto fits = [&](std::size_t record, long shift) {
        const long picture = long(record) * kRecordLines + kPictureLine + shift;
        const long number = long(record) * kRecordLines + kNumberLine + shift;
        return picture >= 0 && std::size_t(number) < lines.size() && LooksLikePicture(lines[std::size_t(picture)]) &&
               LooksLikeNumber(lines[std::size_t(number)]);
    };
    const std::size_t records = (lines.size() + kRecordLines - 1) / kRecordLines;
    std::size_t first = 0;
    while (first < records && fits(first, 0)) ++first;
    if (first == records) return;
    for (const long shift : {-1L, 1L, -2L, 2L}) {
        std::size_t checked = 0;
        bool all = true;
        for (std::size_t k = first; k < records; ++k) {
            const long number = long(k) * kRecordLines + kNumberLine + shift;
            if (number < 0 || std::size_t(number) >= lines.size()) break;
            // The first record that goes wrong may be the one that lost its picture or number.
            if (k == first && !fits(k, shift)) continue;
            ++checked;
            all = all && fits(k, shift);
        }
        if (!all || checked == 0) continue;
        const std::size_t many = std::size_t(shift < 0 ? -shift : shift);
        const std::string count = many == 1 ? "one line" : std::to_string(many) + " lines";
        const std::size_t at = starts[first * kRecordLines];
        TProblem cause{0,
                       at,
                       0,
                       lines_.size(),
                       catalogueText_.Place(at),
                       TSeverity::Hint,
                       "from tile " + std::to_string(first) + " on, each record's picture and number stand " + count +
                           (shift < 0 ? " earlier" : " later") + " than records of six lines put them: " +
                           (shift < 0 ? "this record or the one before it lacks " + count + "; add it"
                                      : "this record or the one before it has " + count + " too many; delete it") +
                           " (every record is six lines: name, description, picture, number and two more)",
                       kOnCatalogue};
        FoldUnder(lines_, cause, [at](const TProblem& p) {
            if (p.FileRank == 0) return p.At >= at;
            return p.FileRank != 2 && (p.Depends & kOnCatalogue) != 0;
        });
        return;
    }
}

namespace {

bool NumberCharacter(std::uint8_t c) { return std::isalnum(c) || c == '+' || c == '-' || c == '$'; }

}  // namespace

// A field wider or narrower than three characters: the game reads the rest of its row
// shifted. One line for each such row, naming the cells that move, in place of the row's
// other problems.
void TChecker::FoldShiftedFields() {
    if (!mapOpened_) return;
    // A fault of the whole file, or of its first line, says more than a shift would.
    const auto fault = FindFileCause(mapText_);
    if (fault && fault->Whole) return;
    const std::vector<std::uint8_t>& bytes = mapText_.Bytes();
    for (std::size_t r = fault ? 1 : 0; r < mapReport_.Rows.size(); ++r) {
        const TRowPlace& row = mapReport_.Rows[r];
        if (row.End > bytes.size()) break;
        const std::string text(bytes.begin() + std::ptrdiff_t(row.Start), bytes.begin() + std::ptrdiff_t(row.End));
        const std::size_t fields = std::min<std::size_t>(kMapSize, (text.size() + 1) / kFieldPitch);
        for (std::size_t f = 0; f < fields; ++f) {
            const std::size_t fieldAt = f * kFieldPitch, separator = fieldAt + kFieldWidth;
            if (separator >= text.size() || !NumberCharacter(std::uint8_t(text[separator]))) continue;
            std::size_t start = fieldAt;
            while (start < separator && text[start] == ' ') ++start;
            std::size_t end = start;
            while (end < text.size() && NumberCharacter(std::uint8_t(text[end]))) ++end;
            if (end == separator || start == end) continue;
            const std::string number = text.substr(start, end - start);
            std::string digits = number.substr(std::min(number.find_first_not_of('0'), number.size() - 1));
            const std::string fix = digits.size() <= std::size_t(kFieldWidth)
                                        ? "write it as '" + std::string(kFieldWidth - digits.size(), '0') + digits + "'"
                                        : "a field holds at most three characters";
            const std::size_t moved = end > separator ? end - separator : separator - end;
            const std::string cells = "(" + std::to_string(f) + ", " + std::to_string(r) + ") to (" +
                                      std::to_string(fields - 1) + ", " + std::to_string(r) + ")";
            const std::size_t at = row.Start + fieldAt;
            TProblem cause{
                1,
                at,
                0,
                lines_.size(),
                mapText_.Place(at),
                TSeverity::Hint,
                "row " + std::to_string(r) + ": the field '" + number + "' is " + std::to_string(end - fieldAt) +
                    " characters wide, where every field is three: the game reads the rest of the row "
                    "shifted by " +
                    Plural(moved, "character") + ", so cells " + cells + " are not what the row shows; " + fix,
                kOnMap};
            const std::size_t from = row.Start, to = row.End;
            if (!FoldUnder(lines_, cause,
                           [&](const TProblem& p) { return p.FileRank == 1 && p.At >= from && p.At <= to; }))
                lines_.push_back(cause);
            break;
        }
    }
}

int TChecker::Run(std::ostream& out, std::string_view folder) {
    folder_ = folder;
    CheckCatalogue();
    CheckMap();
    CheckKnight();
    CheckCells();
    PictureWarnings();
    UnnamedPictureWarnings();
    FoldPicturesFolder();
    FoldCaseOfFolders();
    FoldShiftedRecords();
    FoldShiftedFields();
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
