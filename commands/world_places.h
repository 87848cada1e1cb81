// What the world check and the map picture share: places in the data files as editors count
// them, and why a cell's picture fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/failure_words.h"
#include "main/main.h"
#include "main/world_reading.h"

namespace commands {

// A data file's bytes, read for placing what is said about it.
class TFileText {
public:
    // Reads the file; a file that cannot be read has no bytes, and every place is 1:1.
    explicit TFileText(std::string name);

    const std::string& Name() const { return name_; }
    bool Read() const { return read_; }  // the file was there and read
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    // "NAME:LINE:COLUMN" for the byte at offset, LINE and COLUMN from 1; lines end at CR LF,
    // LF or CR, as an editor shows them whatever the game makes of them.
    std::string Place(std::size_t offset) const;

private:
    std::string name_;
    bool read_ = false;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::size_t> lineStarts_;  // the offset of each line's first byte
};

// A fault of a whole data file that the problems met in reading it, and in what it decides,
// follow from: the file is empty, is saved as UTF-16 or UTF-32, or starts with a UTF-8
// byte-order mark.
struct TFileCause {
    std::string Message;
    // Whole: every problem of the file and of what its text decides (for Item.db the cells'
    // pictures, for World.map the cells) follows from it; otherwise only the problems of the
    // file's first line, which end before offset Reach.
    bool Whole = true;
    std::size_t Reach = 0;
};

// The fault of Item.db or World.map (file.Name() tells which) that explains its problems.
std::optional<TFileCause> FindFileCause(const TFileText& file);

enum class TSeverity { Error, Hint, Warning, Note };

// What the data files' text decides, for the problems that follow from a fault of a file.
enum TDepends : unsigned { kOnNothing = 0, kOnCatalogue = 1, kOnMap = 2 };

// One line of a report about the world: "PLACE: SEVERITY: MESSAGE".
struct TProblem {
    int FileRank = 0;    // 0 Item.db, 1 World.map, then other files: the order the game reads them
    std::size_t At = 0;  // the byte offset in its file
    int Order = 0;       // among lines at one place: a fault's line, then its note, then the rest
    std::size_t Sequence = 0;
    std::string Place;  // "FILE:LINE:COLUMN"
    TSeverity Severity = TSeverity::Error;
    std::string Message;
    unsigned Depends = kOnNothing;  // TDepends: what decides whether the problem is there
    std::string About;              // what a cause that explains it may fold it by, if anything

    std::string Line() const;  // with the message Shown
};

// Sorts the problems by place, then puts each fault of Item.db and World.map (FindFileCause)
// in place of the problems that follow from it: one line for the fault, as severe as the
// worst of them, then one note that counts them. A fault that explains nothing has its line
// (a hint) only with faultsAlone.
void FoldFollowOnProblems(std::vector<TProblem>& problems, const TFileText& catalogue, const TFileText& map,
                          bool faultsAlone);

// Puts cause in place of the problems that follows picks, when it picks any: the cause at its
// place, as severe as the worst of them, then a note that counts them. False when it picks none.
bool FoldUnder(std::vector<TProblem>& problems, TProblem cause, const std::function<bool(const TProblem&)>& follows);

// A message as the game's standard error shows it: bytes that are not valid UTF-8 read as
// Windows-1252, control characters as their pictures.
std::string Shown(const std::string& message);

// TilePictureFile of main.h as a new string, for the commands.
std::string TilePictureFile(const TTitle& cell);

// The error of a cell whose picture fails, "cell (C, R): WHY: " and TilePassFails(), placed
// at the map field that filled the cell, or where its row ends or the map does (read tells
// which); both data files decide it. sequence: its rank among problems at one place.
TProblem CellProblem(const TFileText& mapText, const TReadReport& read, int column, int row, const std::string& why,
                     std::size_t sequence);

// "the tile pass fails with "Fel i programet!"", as the messages say it.
std::string TilePassFails();

}  // namespace commands
