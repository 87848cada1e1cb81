// Loading the world: the catalogue, the map, the view, the knight and the back buffer.
#include "main/world_reading.h"

#include <optional>
#include <string>

#include "main/failure_words.h"
#include "toolkit/files/convert.h"
#include "toolkit/files/exceptions.h"

namespace {

// Runs step. A failure in it leaves here when there is no report (the game stops at it), or
// goes to the report with its place; then false.
template <class Step>
bool Attempt(TReadReport* report, std::string_view file, std::size_t at, Step&& step) {
    if (!report) {
        step();
        return true;
    }
    try {
        step();
        return true;
    } catch (const toolkit::Exception& error) {
        report->Failures.push_back({std::string(file), at, error.Message()});
        return false;
    }
}

// Where a map field is, for the messages of the map's limits: row and column count from 0,
// as the map's own indices do.
std::string FieldPlace(int row, std::size_t column) {
    return "World.map row " + std::to_string(row) + ", column " + std::to_string(column);
}

}  // namespace

// Entry k is the k-th record of six lines. The end is tested only before a record, so a
// record cut short by the end of the file reads its missing lines as empty.
void ReadCatalogue(toolkit::TTextFile& file, std::array<TTitle, kItemCount>& items, TReadReport* report) {
    for (int k = 0; !file.Eof(); ++k) {
        TRecordPlace place{file.Position(), 0, 0, true};
        const bool room = Attempt(report, kCatalogueFile, place.Start, [k] {
            if (k >= kItemCount)
                throw toolkit::Exception("Item.db entry " + std::to_string(k) +
                                         ": the catalogue holds only entries 0 to " + std::to_string(kItemCount - 1));
        });
        if (!room) return;
        // Each line read also tells the record's place: where the line starts, and whether
        // the file holds it.
        std::array<std::size_t, kRecordLines> lineAt{};
        int lines = 0;
        const auto nextLine = [&] {
            lineAt[std::size_t(lines++)] = file.Position();
            if (!file.Eof()) ++place.Held;
            std::string line = file.ReadLine();
            if (!line.empty()) place.Blank = false;
            return line;
        };
        TTitle& item = items[k];
        item.Text1 = nextLine();
        item.Text2 = nextLine();
        item.Pictures[0] = nextLine();
        const std::string number = nextLine();
        const bool numbered =
            Attempt(report, kCatalogueFile, lineAt[kNumberLine], [&] { item.Number = toolkit::StrToInt(number); });
        if (!numbered && report->StopAtFirst) return;  // a failed step has a report
        item.Text5 = nextLine();
        item.Text6 = nextLine();
        place.PictureAt = lineAt[kPictureLine];
        if (report) report->Records.push_back(place);
    }
}

// Line r holds fields of three characters at a pitch of four; field f fills Map[f][r].
// Whatever stands between the fields is not looked at.
void ReadMap(toolkit::TTextFile& file, const std::array<TTitle, kItemCount>& items,
             std::array<std::array<TTitle, kMapSize>, kMapSize>& map, TReadReport* report) {
    for (int r = 0; !file.Eof(); ++r) {
        const std::size_t lineAt = file.Position();
        const std::string line = file.ReadLine();
        if (report) {
            if (r < kMapSize) report->Rows.push_back({lineAt, lineAt + line.size()});
            report->MapEnd = file.Position();
        }
        const std::size_t n = (line.size() + 1) / kFieldPitch;
        for (std::size_t f = 0; f < n; ++f) {
            const std::size_t fieldAt = lineAt + f * kFieldPitch;
            const bool filled = Attempt(report, kMapFile, fieldAt, [&] {
                // The field is converted first, as the copy needs it; the map's bounds are
                // checked only just before the copy, so a field past them that is no number
                // says so.
                const std::int32_t number =
                    toolkit::StrToInt(std::string_view(line).substr(f * kFieldPitch, kFieldWidth));
                if (number < 0 || number >= kItemCount)
                    throw toolkit::Exception(FieldPlace(r, f) + ": tile " + std::to_string(number) +
                                             " is outside 0 to " + std::to_string(kItemCount - 1));
                if (r >= kMapSize || f >= std::size_t(kMapSize))
                    throw toolkit::Exception(FieldPlace(r, f) + ": the map has only " + std::to_string(kMapSize) +
                                             " rows and columns");
                map[f][r] = items[number];
                if (report) report->Fields[f][r] = TMapField{number, fieldAt};
            });
            if (!filled && report->StopAtFirst) return;  // a failed step has a report
            // A check reads on past a failure, but not along a line that has left the map.
            if (!filled && (r >= kMapSize || f >= std::size_t(kMapSize))) break;
        }
    }
}

namespace {

// A failure of loading as the game's standard error says it besides the box: the place, the
// cause in the world check's words, and the advice to run the check.
[[noreturn]] void LoadFailed(const std::string& file, std::size_t at, const std::string& message,
                             const std::string& cause, std::string_view program) {
    throw toolkit::Exception(message, PlaceInFile(file, at) + ": " + cause + CheckAdvice(program));
}

// A data file opened for reading; its failure, said as LoadFailed says it.
void OpenTextFile(std::optional<toolkit::TTextFile>& file, const char* name, std::string_view program) {
    try {
        file.emplace(name);
    } catch (const toolkit::Exception& error) {
        const auto hint = DataFileHint(name);
        LoadFailed(name, 0, error.Message(), error.Message() + (hint ? "; " + *hint : ""), program);
    }
}

}  // namespace

// Read as the game reads, stopping at the first failure, with a report that tells its place.
void TForm1::LoadWorld() {
    const std::string program = Application().Title();
    TReadReport read{.StopAtFirst = true};
    {
        std::optional<toolkit::TTextFile> catalogue;
        OpenTextFile(catalogue, kCatalogueFile, program);
        ReadCatalogue(*catalogue, Items, &read);
    }
    if (!read.Failures.empty()) {
        const TReadFailure& failure = read.Failures.front();
        std::string cause = failure.Message;
        // The record being read when the number failed is the one after those read whole.
        if (cause.ends_with("is not a valid integer value"))
            cause += " (the number of tile " + std::to_string(read.Records.size()) + ")";
        LoadFailed(kCatalogueFile, failure.At, failure.Message, cause, program);
    }
    {
        std::optional<toolkit::TTextFile> map;
        OpenTextFile(map, kMapFile, program);
        ReadMap(*map, Items, Map, &read);
    }
    if (!read.Failures.empty()) {
        const TReadFailure& failure = read.Failures.front();
        LoadFailed(kMapFile, failure.At, failure.Message, failure.Message, program);
    }
    ScrollX = 0;
    ScrollY = 0;
    KnightX = ClientWidth() / 2 - kTileSize / 2;
    KnightY = ClientHeight() / 2 - kTileSize / 2;
    Knight = std::make_unique<TBitmap>();
    Knight->SetSize(kTileSize, kTileSize);
    try {
        Knight->LoadFromFile(kKnightFile);
    } catch (const toolkit::Exception& error) {
        LoadFailed(kKnightFile, 0, error.Message(), KnightCause(error.Message()), program);
    }
    Knight->Transparent = true;
    Buffer = std::make_unique<TBitmap>();
    Buffer->SetSize(kBufferWidth, kBufferHeight);
}
