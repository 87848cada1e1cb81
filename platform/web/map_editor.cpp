#include "platform/web/map_editor.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <stdexcept>

#include "main/world_reading.h"

namespace web {

namespace {

constexpr std::uint8_t kCR = 0x0D, kLF = 0x0A, kCtrlZ = 0x1A;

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

// Where the line that starts at `at` ends: its first CR, the first Ctrl-Z or the file's end.
std::size_t LineEndAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    while (at < bytes.size() && bytes[at] != kCR && bytes[at] != kCtrlZ) ++at;
    return at;
}

// Where the next line starts after a line that ends at `end`, or nothing when no line end
// follows (a Ctrl-Z or the file's end).
std::optional<std::size_t> NextLine(const std::vector<std::uint8_t>& bytes, std::size_t end) {
    if (end >= bytes.size() || bytes[end] != kCR) return std::nullopt;
    return end + 1 < bytes.size() && bytes[end + 1] == kLF ? end + 2 : end + 1;
}

// The catalogue's first line end (CR LF or CR), else CR LF.
std::string CatalogueLineEnd(const std::vector<std::uint8_t>& bytes) {
    const std::size_t end = LineEndAt(bytes, 0);
    if (end < bytes.size() && bytes[end] == kCR) return end + 1 < bytes.size() && bytes[end + 1] == kLF ? "\r\n" : "\r";
    return "\r\n";
}

std::vector<TRecordPlace> RecordPlaces(const std::vector<std::uint8_t>& catalogueBytes) {
    const auto items = std::make_unique<std::array<TTitle, kItemCount>>();
    toolkit::TTextFile file(catalogueBytes);
    TReadReport report;
    ReadCatalogue(file, *items, &report);
    return report.Records;
}

void CheckLineText(const std::string& text) {
    if (text.find_first_of("\r\n\x1a") != std::string::npos)
        throw std::invalid_argument("a line of the catalogue cannot hold a line break");
}

}  // namespace

std::array<int, kMapSize * kMapSize> CellEntries(const std::vector<std::uint8_t>& mapBytes) {
    const auto items = std::make_unique<std::array<TTitle, kItemCount>>();
    const auto map = std::make_unique<std::array<std::array<TTitle, kMapSize>, kMapSize>>();
    toolkit::TTextFile file(mapBytes);
    TReadReport report;
    ReadMap(file, *items, *map, &report);
    std::array<int, kMapSize * kMapSize> cells{};
    for (int row = 0; row < kMapSize; ++row) {
        for (int column = 0; column < kMapSize; ++column) {
            const auto& field = report.Fields[column][row];
            cells[std::size_t(row * kMapSize + column)] = field ? int(field->Entry) : -1;
        }
    }
    return cells;
}

int CatalogueEntries(const std::vector<std::uint8_t>& catalogueBytes) {
    return int(RecordPlaces(catalogueBytes).size());
}

TMapSplice AppendRecord(const std::vector<std::uint8_t>& catalogueBytes, const std::array<std::string, 6>& lines) {
    for (const auto& line : lines) CheckLineText(line);
    const auto records = RecordPlaces(catalogueBytes);
    if (records.size() >= std::size_t(kItemCount))
        throw std::invalid_argument("the catalogue is full: it holds entries 0 to 100");
    const std::string end = CatalogueLineEnd(catalogueBytes);
    std::string inserted;
    std::size_t at = 0;
    if (!records.empty()) {
        // Past the last record's six lines; those the file lacks are written as empty ones.
        at = records.back().Start;
        for (int line = 0; line < kRecordLines; ++line) {
            const std::size_t lineEnd = LineEndAt(catalogueBytes, at);
            const auto next = NextLine(catalogueBytes, lineEnd);
            if (!next) {
                at = lineEnd;
                for (int missing = line; missing < kRecordLines; ++missing) inserted += end;
                break;
            }
            at = *next;
        }
    }
    for (const auto& line : lines) inserted += line + end;
    return {at, "", inserted};
}

TMapSplice ReplaceRecordLine(const std::vector<std::uint8_t>& catalogueBytes, int entry, int line,
                             const std::string& text) {
    CheckLineText(text);
    const auto records = RecordPlaces(catalogueBytes);
    if (entry < 0 || std::size_t(entry) >= records.size() || line < 0 || line >= kRecordLines)
        throw std::invalid_argument("no such line of the catalogue");
    if (line >= records[std::size_t(entry)].Held)
        throw std::invalid_argument("the record is cut short by the end of the file");
    std::size_t at = records[std::size_t(entry)].Start;
    for (int skipped = 0; skipped < line; ++skipped)
        at = NextLine(catalogueBytes, LineEndAt(catalogueBytes, at)).value();
    const std::size_t lineEnd = LineEndAt(catalogueBytes, at);
    return {at,
            std::string(catalogueBytes.begin() + std::ptrdiff_t(at), catalogueBytes.begin() + std::ptrdiff_t(lineEnd)),
            text};
}

void ApplySplice(std::vector<std::uint8_t>& bytes, const TMapSplice& splice) {
    const auto at = bytes.begin() + std::ptrdiff_t(splice.At);
    const auto kept = bytes.erase(at, at + std::ptrdiff_t(splice.Erased.size()));
    bytes.insert(kept, splice.Inserted.begin(), splice.Inserted.end());
}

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

void TMapEditor::Apply(const TMapSplice& splice) { ApplySplice(bytes_, splice); }

void TMapEditor::Revert(const TMapSplice& splice) {
    const auto at = bytes_.begin() + std::ptrdiff_t(splice.At);
    const auto kept = bytes_.erase(at, at + std::ptrdiff_t(splice.Inserted.size()));
    bytes_.insert(kept, splice.Erased.begin(), splice.Erased.end());
}

}  // namespace web
