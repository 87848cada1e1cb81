#include "commands/world_places.h"

#include <algorithm>
#include <utility>

#include "toolkit/files.h"
#include "toolkit/textfile.h"

namespace commands {

TFileText::TFileText(std::string name) : name_(std::move(name)) {
    if (toolkit::ReadWholeFile(name_, bytes_) != 0) bytes_.clear();
    lineStarts_.push_back(0);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        const bool crBeforeLf = bytes_[i] == '\r' && i + 1 < bytes_.size() && bytes_[i + 1] == '\n';
        if (bytes_[i] == '\n' || (bytes_[i] == '\r' && !crBeforeLf)) lineStarts_.push_back(i + 1);
    }
}

std::string TFileText::Place(std::size_t offset) const {
    offset = std::min(offset, bytes_.size());
    const auto next = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
    const std::size_t line = std::size_t(next - lineStarts_.begin());
    return name_ + ":" + std::to_string(line) + ":" + std::to_string(offset - next[-1] + 1);
}

std::vector<TRecordPlace> FindRecords(const std::vector<std::uint8_t>& catalogueBytes) {
    constexpr int kLines = 6, kPictureLine = 2;
    std::vector<TRecordPlace> records;
    TTextFile file(catalogueBytes);
    while (!file.Eof() && records.size() < std::size_t(kItemCount)) {
        TRecordPlace place{file.Position(), 0, 0, true};
        for (int i = 0; i < kLines; ++i) {
            if (!file.Eof()) ++place.Held;
            if (i == kPictureLine) place.PictureAt = file.Position();
            if (!file.ReadLine().empty()) place.Blank = false;
        }
        records.push_back(place);
    }
    return records;
}

void TFailureList::Failure(std::string_view file, std::size_t at, const std::string& message) {
    Failures.push_back({std::string(file), at, message});
}

void TMapCells::Filled(int column, int row, std::int32_t entry, std::size_t at) {
    fields_[column][row] = TField{entry, at};
}

void TMapCells::FindRows(const std::vector<std::uint8_t>& mapBytes) {
    TTextFile file(mapBytes);
    rows_.clear();
    while (!file.Eof() && rows_.size() < std::size_t(kMapSize)) {
        const std::size_t start = file.Position();
        rows_.push_back({start, start + file.ReadLine().size()});
    }
    fileEnd_ = file.Position();
}

std::size_t TMapCells::UnfilledAt(int row) const {
    return std::size_t(row) < rows_.size() ? rows_[row].End : fileEnd_;
}

std::string TilePictureFile(const TTitle& cell) {
    std::string fileName;
    ::TilePictureFile(cell, fileName);
    return fileName;
}

std::optional<std::string> CellWithoutPicture(const TMapCells& cells, const TTitle& cell, int column, int row,
                                              int entries) {
    const auto& field = cells.Field(column, row);
    if (!field) return "no field of World.map names it, so its picture name is empty";
    if (field->Entry >= entries)
        return "tile " + std::to_string(field->Entry) + " is not in Item.db, which holds " +
               (entries ? "tiles 0 to " + std::to_string(entries - 1) : std::string("no tile")) +
               ", so its picture name is empty";
    if (cell.Pictures[0].empty()) return "tile " + std::to_string(field->Entry) + " has an empty picture name";
    return std::nullopt;
}

std::string PictureFailure(const std::string& fileName, const std::string& message) {
    return message.find(fileName) == std::string::npos ? fileName + ": " + message : message;
}

std::string CellFailureLine(const std::string& place, int column, int row, const std::string& why) {
    return place + ": error: cell (" + std::to_string(column) + ", " + std::to_string(row) + "): " + why +
           ": the tile pass fails with \"Fel i programet!\"";
}

}  // namespace commands
