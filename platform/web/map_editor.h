// Editing World.map as a map maker paints it: a cell made to name a catalogue entry changes
// only the bytes of that cell's field, with undo and redo. Free of the browser, so that the
// native tests can check it byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
