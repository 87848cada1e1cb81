// Why a file of the world fails, in the words that the game's standard error and the world
// check share: the usual reasons why a picture or a data file fails to load, with their fix,
// and a picture that loads but is cut short.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/world_reading.h"

// Items as a sentence lists them: "a", "a and b", "a, b and c", with `last` ("and", "or")
// before the last one.
std::string InWords(const std::vector<std::string>& items, std::string_view last);

// The names of the files in folder that are nearest to the missing file name (the last part
// of name, a name of the game's with "\" or "/"), at most three: those that differ only by
// ".bmp" added, letter case or accents, or else those that differ by one letter changed, added
// or left out; fewer accents apart first.
std::vector<std::string> NearNames(const std::string& folder, const std::string& name);

// Why the picture file `name` (a name of the game's, e.g. "graphic\rock.bmp") failed to load,
// with the fix, a sentence that starts with the name; nothing when there is no more to say
// than the loading's own message. Looked at in this order: it is a folder; it holds a PNG,
// JPEG, GIF or WebP picture; it cannot be read (and by whom); it is a symbolic link to nothing
// (and its target); it is missing: its name has spaces at an end, is a Windows path from a
// drive, or has files of near names beside it, or else it is simply not there.
std::optional<std::string> PictureFailureHint(const std::string& name);

// A picture's failure in the check's words: PictureFailureHint when it has one, else the
// loading's message with the file's name in front.
std::string PictureCause(const std::string& name, const std::string& message);

// The knight's failure in the check's words: the loading's message, as the box shows it, then
// what PictureFailureHint adds to it (a bare "is not there" adds nothing to "Cannot open file").
std::string KnightCause(const std::string& message);

// Why the data file `name` (Item.db or World.map) could not be opened, with the fix, or
// nothing when the game's message says it all: it is a folder, or cannot be read (by whom).
std::optional<std::string> DataFileHint(const std::string& name);

// For a picture that loaded: a warning when its file ends before the bytes its header needs,
// as a file copied in part does, naming the bytes present and needed and what the game shows.
// Reads the file's head only.
std::optional<std::string> PictureCutShort(const std::string& name);

// The file type that bytes start with when it is a picture format the game does not read
// ("PNG", "JPEG", "GIF", "WebP"), or nothing.
std::optional<std::string> OtherPictureFormat(const std::vector<std::uint8_t>& bytes);

// Why the tile pass cannot draw a cell without trying its file, or nothing when it has a
// picture file to try: no field filled it, its field's entry is not in the catalogue (which
// holds `entries` records), or the entry has no picture name.
std::optional<std::string> CellWithoutPicture(const std::optional<TMapField>& field, const TTitle& cell, int entries);

// "NAME:LINE:COLUMN" for the byte at offset of the file, LINE and COLUMN from 1, lines ending
// at CR LF, LF or CR as an editor counts them; reads the file up to offset only.
std::string PlaceInFile(const std::string& name, std::size_t offset);

// What the game's standard error adds to a failure's line: "; PROGRAM --check lists every
// problem of the world."
std::string CheckAdvice(std::string_view program);
