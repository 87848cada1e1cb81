#include "platform/web/map_editor.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

#include "main/world_reading.h"

namespace web {

namespace {

constexpr std::uint8_t kCR = 0x0D, kLF = 0x0A;

std::string ThreeDigits(int entry) {
    if (entry < 0 || entry > 999) throw std::out_of_range("an entry of three digits");
    const std::string digits = std::to_string(entry);
    return std::string(3 - digits.size(), '0') + digits;
}

// The line end the file uses first (CR LF or CR, the only ones the game reads), else CR LF.
std::string LineEnd(const std::vector<std::uint8_t>& bytes, const std::vector<TRowPlace>& rows) {
    for (const auto& row : rows) {
        if (row.End < bytes.size() && bytes[row.End] == kCR)
            return row.End + 1 < bytes.size() && bytes[row.End + 1] == kLF ? "\r\n" : "\r";
    }
    return "\r\n";
}

// The map's rows, read by the game's reader; what the fields name does not matter here.
TReadReport MapRows(const std::vector<std::uint8_t>& mapBytes) {
    const auto items = std::make_unique<std::array<TTitle, kItemCount>>();
    const auto map = std::make_unique<std::array<std::array<TTitle, kMapSize>, kMapSize>>();
    toolkit::TTextFile file(mapBytes);
    TReadReport report;
    ReadMap(file, *items, *map, &report);
    return report;
}

// Fields first to last (inclusive) of a row, each with the separator before it but the first's.
std::string Fields(std::size_t first, std::size_t last, const std::string& digits) {
    std::string text;
    for (std::size_t field = first; field <= last; ++field) text += (field == 0 ? "" : " ") + digits;
    return text;
}

}  // namespace

TMapSplice PaintSplice(const std::vector<std::uint8_t>& mapBytes, int column, int row, int entry) {
    if (column < 0 || column >= kMapSize || row < 0 || row >= kMapSize) throw std::out_of_range("a cell of the map");
    const std::string digits = ThreeDigits(entry);
    const TReadReport cells = MapRows(mapBytes);
    const auto& rows = cells.Rows;
    const auto text = [&](std::size_t at, std::size_t count) {
        return std::string(mapBytes.begin() + std::ptrdiff_t(at), mapBytes.begin() + std::ptrdiff_t(at + count));
    };

    if (std::size_t(row) < rows.size()) {
        const auto& line = rows[row];
        const std::size_t length = line.End - line.Start;
        const std::size_t fields = (length + 1) / kFieldPitch;
        if (std::size_t(column) < fields) {
            const std::size_t at = line.Start + kFieldPitch * column;
            return {at, text(at, kFieldWidth), digits};
        }
        // Past the row's last whole field: what follows it is ignored by the game, and the
        // new fields take its place.
        const std::size_t from = fields == 0 ? line.Start : line.Start + kFieldPitch * fields - 1;
        return {from, text(from, line.End - from), Fields(fields, column, digits)};
    }

    // Rows the file does not have: written where reading stopped, before any Ctrl-Z.
    const std::size_t at = cells.UnfilledAt(row);
    const std::string end = LineEnd(mapBytes, rows);
    const bool lastRowEnded = !rows.empty() && rows.back().End < at;
    std::string inserted = rows.empty() || lastRowEnded ? "" : end;
    for (std::size_t empty = rows.size(); empty < std::size_t(row); ++empty) inserted += end;
    inserted += Fields(0, column, digits);
    if (lastRowEnded) inserted += end;
    return {at, "", inserted};
}

void TMapEditor::BeginStroke() {
    inStroke_ = true;
    strokeStarted_ = false;
}

void TMapEditor::EndStroke() { inStroke_ = false; }

bool TMapEditor::Paint(int column, int row, int entry) {
    const TMapSplice splice = PaintSplice(bytes_, column, row, entry);
    if (splice.Erased == splice.Inserted) return false;
    Apply(splice);
    if (!inStroke_ || !strokeStarted_) done_.emplace_back();
    strokeStarted_ = inStroke_;
    done_.back().push_back(splice);
    undone_.clear();
    return true;
}

bool TMapEditor::Undo() {
    if (done_.empty()) return false;
    TStep step = std::move(done_.back());
    done_.pop_back();
    for (auto splice = step.rbegin(); splice != step.rend(); ++splice) Revert(*splice);
    undone_.push_back(std::move(step));
    strokeStarted_ = false;  // a stroke still held goes on as a step of its own
    return true;
}

bool TMapEditor::Redo() {
    if (undone_.empty()) return false;
    TStep step = std::move(undone_.back());
    undone_.pop_back();
    for (const auto& splice : step) Apply(splice);
    done_.push_back(std::move(step));
    strokeStarted_ = false;
    return true;
}

void TMapEditor::Apply(const TMapSplice& splice) {
    const auto at = bytes_.begin() + std::ptrdiff_t(splice.At);
    const auto kept = bytes_.erase(at, at + std::ptrdiff_t(splice.Erased.size()));
    bytes_.insert(kept, splice.Inserted.begin(), splice.Inserted.end());
}

void TMapEditor::Revert(const TMapSplice& splice) {
    const auto at = bytes_.begin() + std::ptrdiff_t(splice.At);
    const auto kept = bytes_.erase(at, at + std::ptrdiff_t(splice.Inserted.size()));
    bytes_.insert(kept, splice.Erased.begin(), splice.Erased.end());
}

}  // namespace web
