#include "commands/render.h"

#include <vector>

#include "commands/command_line.h"
#include "commands/world_places.h"
#include "main/main.h"
#include "main/world_reading.h"
#include "toolkit/files/exceptions.h"
#include "toolkit/files/files.h"
#include "toolkit/files/textfile.h"

namespace commands {

namespace {

// A failing cell: red diagonal stripes over the whole cell, which later cells may cover as
// they cover any picture.
void HatchCell(TBitmap& picture, int column, int row) {
    for (int y = 0; y < kTileSize; ++y) {
        std::uint32_t* line = picture.Scanline(kTileSize * row + y) + kTileSize * column;
        for (int x = 0; x < kTileSize; ++x) line[x] = (x + y) % 16 < 5 ? kHatchColour : kHatchGround;
    }
}

// The problems on err, each fault of a data file in place of what follows from it, as the
// check puts them.
void Report(std::vector<TProblem>& problems, std::ostream& err, std::string_view folder) {
    FoldFollowOnProblems(problems, TFileText(kCatalogueFile), TFileText(kMapFile), false);
    for (const TProblem& problem : problems) err << folder << problem.Line() << '\n';
}

}  // namespace

int DrawWorldMap(TBitmap& picture, std::ostream& err, std::string_view folder, std::set<std::string>* worldFiles) {
    const auto tried = [worldFiles](const std::string& file) {
        if (worldFiles && !file.empty()) worldFiles->insert(toolkit::ResolvePath(file));
    };
    for (const char* file : {kCatalogueFile, kMapFile, kKnightFile}) tried(file);
    auto items = std::make_unique<std::array<TTitle, kItemCount>>();
    auto map = std::make_unique<std::array<std::array<TTitle, kMapSize>, kMapSize>>();
    // Read as the game reads: the first failure ends the reading, and nothing is drawn.
    TReadReport read{.StopAtFirst = true};
    picture.SetSize(0, 0);
    for (const bool catalogue : {true, false}) {
        const char* const fileName = catalogue ? kCatalogueFile : kMapFile;
        try {
            toolkit::TTextFile file(fileName);
            if (catalogue)
                ReadCatalogue(file, *items, &read);
            else
                ReadMap(file, *items, *map, &read);
        } catch (const toolkit::Exception& error) {  // the file could not be opened or read
            read.Failures.push_back({fileName, 0, error.Message()});
        }
        if (read.Failures.empty()) continue;
        const TReadFailure& failure = read.Failures.front();
        std::vector<TProblem> problems{{catalogue ? 0 : 1, failure.At, 0, 0, TFileText(fileName).Place(failure.At),
                                        TSeverity::Error, failure.Message, catalogue ? kOnCatalogue : kOnMap}};
        Report(problems, err, folder);
        return 1;
    }
    const TFileText mapText(kMapFile);
    const int entries = int(read.Records.size());

    picture.SetSize(kMapPixels, kMapPixels);
    TBitmap tile;
    std::vector<TProblem> problems;
    // Rows from the top and cells from the left, each picture loaded and drawn as the tile
    // pass does from cell (0, 0), but a failing cell marked and passed over.
    for (int row = 0; row < kMapSize; ++row) {
        for (int column = 0; column < kMapSize; ++column) {
            const TTitle& cell = (*map)[column][row];
            const std::string fileName = TilePictureFile(cell);
            tried(fileName);
            std::string why;
            try {
                tile.LoadFromFile(fileName);
                DrawTile(picture.Canvas(), kTileSize * column, kTileSize * row + kTileSize, tile);
                continue;
            } catch (const toolkit::Exception& error) {
                why = CellWithoutPicture(read.Fields[column][row], cell, entries)
                          .value_or(PictureFailure(fileName, error.Message()));
            }
            HatchCell(picture, column, row);
            problems.push_back(CellProblem(mapText, read, column, row, why, problems.size()));
        }
    }
    Report(problems, err, folder);
    return problems.empty() ? 0 : 1;
}

}  // namespace commands
