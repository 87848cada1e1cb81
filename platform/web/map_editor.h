// Editing World.map as a map maker paints it: a cell made to name a catalogue entry changes
// only the bytes of that cell's field, with undo and redo. Free of the browser, so that the
// native tests can check it byte for byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "main/main.h"

namespace web {

// One change of the file's bytes: at offset At, Erased bytes replaced by Inserted.
struct TMapSplice {
    std::size_t At = 0;
    std::string Erased;
    std::string Inserted;

    bool operator==(const TMapSplice&) const = default;
};

// The change that makes cell (column, row) of the map file's bytes name entry (0 to 999) by
// the game's reading, written as three digits. A cell whose field is in the file gets those
// three bytes replaced. A cell beyond the last field of its row, or in a row beyond the file's
// last, is reached by writing the fields before it too (with the same entry, as a field of
// spaces would not load) and the rows before it as empty lines, with the file's own line end.
TMapSplice PaintSplice(const std::vector<std::uint8_t>& mapBytes, int column, int row, int entry);

// The entry each cell names by the game's reading, cells[row * 11 + column]; -1 for a cell
// that no field fills. The flood fill compares cells by it.
std::array<int, kMapSize * kMapSize> CellEntries(const std::vector<std::uint8_t>& mapBytes);

// Changes of the catalogue file's bytes (Item.db), each keeping every byte it does not name.
// A text given for a line may hold no CR, LF or Ctrl-Z, as it would end the line; such a text,
// an entry the file does not hold or a full catalogue raise std::invalid_argument.

// How many records the game reads from the catalogue's bytes.
int CatalogueEntries(const std::vector<std::uint8_t>& catalogueBytes);

// A record of six lines appended after the last one the game reads, in the file's own line
// end (its first, else CR LF); a last line without its line end gets one first.
TMapSplice AppendRecord(const std::vector<std::uint8_t>& catalogueBytes, const std::array<std::string, 6>& lines);

// Line `line` (0 to 5) of record `entry` replaced by text.
TMapSplice ReplaceRecordLine(const std::vector<std::uint8_t>& catalogueBytes, int entry, int line,
                             const std::string& text);

// The splice made on bytes.
void ApplySplice(std::vector<std::uint8_t>& bytes, const TMapSplice& splice);

class TMapEditor {
public:
    explicit TMapEditor(std::vector<std::uint8_t> mapBytes) : bytes_(std::move(mapBytes)) {}

    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

    // The paints between BeginStroke and EndStroke form one step of undo; a paint outside a
    // stroke is a step of its own. A paint that changes no byte is no step. Returns whether
    // the bytes changed.
    void BeginStroke();
    bool Paint(int column, int row, int entry);
    void EndStroke();

    // Take back the last step, or make the last step taken back again; false when there is
    // none. A new paint forgets the steps taken back.
    bool Undo();
    bool Redo();

private:
    using TStep = std::vector<TMapSplice>;

    void Apply(const TMapSplice& splice);
    void Revert(const TMapSplice& splice);

    std::vector<std::uint8_t> bytes_;
    std::vector<TStep> done_;
    std::vector<TStep> undone_;
    bool inStroke_ = false;
    bool strokeStarted_ = false;  // the stroke's first change has opened its step
};

}  // namespace web
