// Reading the data files by the game's rules: for the game, which stops at the first failure,
// and for the world check, which notes every failure with its place and reads on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/main.h"
#include "toolkit/files/textfile.h"

inline constexpr const char kCatalogueFile[] = "Item.db";
inline constexpr const char kMapFile[] = "World.map";
inline constexpr const char kKnightFile[] = "graphic/knight.bmp";

// The form of the data files. A catalogue record is kRecordLines lines, in TTitle's order;
// line kPictureLine (from 0) names its picture and line kNumberLine holds its number. A map
// row is one line of fields of kFieldWidth characters at a pitch of kFieldPitch, the
// character between two fields a separator that is not read.
constexpr int kRecordLines = 6;
constexpr int kPictureLine = 2;
constexpr int kNumberLine = 3;
constexpr int kFieldWidth = 3;
constexpr int kFieldPitch = 4;

// A failure of the game's loading, with the game's message, at byte offset At of File.
struct TReadFailure {
    std::string File;
    std::size_t At = 0;
    std::string Message;
};

// Where a catalogue record's lines start in its file.
struct TRecordPlace {
    std::size_t Start = 0;
    std::size_t PictureAt = 0;
    int Held = kRecordLines;  // how many of its lines the file holds before its end
    bool Blank = false;       // every line it holds is empty

    bool operator==(const TRecordPlace&) const = default;
};

// The map field that filled a cell: the entry it names and its byte offset in the map file.
struct TMapField {
    std::int32_t Entry = 0;
    std::size_t At = 0;
};

// Where a map row's line stands in its file, its line end left out.
struct TRowPlace {
    std::size_t Start = 0;
    std::size_t End = 0;
};

// What reading tells the check and the map picture besides what it fills in.
struct TReadReport {
    // True: the first failure ends the reading, as it ends the game's loading; false: every
    // failure is kept and reading goes on past it.
    bool StopAtFirst = false;
    std::vector<TReadFailure> Failures;
    // The catalogue's records in order, each once all its lines are read.
    std::vector<TRecordPlace> Records;
    // The field that filled each map cell, Fields[column][row]; none for a cell no field filled.
    std::array<std::array<std::optional<TMapField>, kMapSize>, kMapSize> Fields;
    // The map's rows in order, at most kMapSize, and where the reading of the map stopped.
    std::vector<TRowPlace> Rows;
    std::size_t MapEnd = 0;

    // Where a cell that no field filled is spoken of: the end of its row's line, or where
    // reading stopped when the map has no such row.
    std::size_t UnfilledAt(int row) const {
        return std::size_t(row) < Rows.size() ? Rows[std::size_t(row)].End : MapEnd;
    }
};

// Reads the catalogue's records from file into items, entry k from the k-th record. With no
// report, the first failure raises its Exception, leaving what was read before it; with one,
// each failure goes to the report, and reading goes on unless the report stops at the first.
void ReadCatalogue(toolkit::TTextFile& file, std::array<TTitle, kItemCount>& items, TReadReport* report = nullptr);

// Reads the map's rows from file into map, each field a copy of its entry of items. Failures
// as ReadCatalogue's.
void ReadMap(toolkit::TTextFile& file, const std::array<TTitle, kItemCount>& items,
             std::array<std::array<TTitle, kMapSize>, kMapSize>& map, TReadReport* report = nullptr);
