// Reading the data files by the game's rules: for the game, which stops at the first failure,
// and for the world check, which notes every failure with its place and reads on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "main/main.h"
#include "toolkit/textfile.h"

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

// What reading tells the check besides what it fills in.
class TReadReport {
public:
    virtual ~TReadReport() = default;
    // A failure of the game's loading, with the game's message, at byte offset `at` of file.
    virtual void Failure(std::string_view file, std::size_t at, const std::string& message) = 0;
    // Map cell (column, row) became a copy of catalogue entry `entry` from the field at byte
    // offset `at` of the map file.
    virtual void Filled(int /*column*/, int /*row*/, std::int32_t /*entry*/, std::size_t /*at*/) {}
};

// Reads the catalogue's records from file into items, entry k from the k-th record. With no
// report, the first failure raises its Exception, leaving what was read before it; with one,
// each failure goes to the report and reading goes on.
void ReadCatalogue(TTextFile& file, std::array<TTitle, kItemCount>& items, TReadReport* report = nullptr);

// Reads the map's rows from file into map, each field a copy of its entry of items. Failures
// as ReadCatalogue's.
void ReadMap(TTextFile& file, const std::array<TTitle, kItemCount>& items,
             std::array<std::array<TTitle, kMapSize>, kMapSize>& map, TReadReport* report = nullptr);
