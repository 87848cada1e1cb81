// Composing a frame: the map from the view's first cell, then the knight, then the window.
#include "main/main.h"

#include <string>

#include "main/failure_words.h"
#include "main/world_reading.h"
#include "toolkit/files/exceptions.h"
#include "toolkit/files/files.h"

void TForm1::DXTimerTimer(TObject* /*Sender*/, int /*LagCount*/) {
    if (!Buffer) return;  // the load failed before the back buffer was made
    DrawMap(ScrollX, ScrollY);
    if (Knight) Buffer->Canvas().Draw(KnightX - kTileSize * ScrollX, KnightY - kTileSize * ScrollY, *Knight);
    Form1->Canvas().Draw(0, 0, *Buffer);
}

void TilePictureFile(const TTitle& cell, std::string& fileName) {
    fileName.assign("graphic\\").append(cell.Pictures[0]);
}

std::string PictureFailure(const std::string& fileName, const std::string& message) {
    return message.find(fileName) == std::string::npos ? fileName + ": " + message : message;
}

void DrawTile(TCanvas& canvas, int left, int bottom, TBitmap& picture) {
    canvas.Draw(left, bottom - picture.Height(), picture);
}

namespace {

// Why a cell has no picture name, in the world check's words: the data files read again as
// the check reads them, which happens only once, when the pass has failed.
std::string WhyCellIsEmpty(int column, int row) {
    const auto items = std::make_unique<std::array<TTitle, kItemCount>>();
    const auto map = std::make_unique<std::array<std::array<TTitle, kMapSize>, kMapSize>>();
    TReadReport read;
    try {
        toolkit::TTextFile catalogue(kCatalogueFile);
        ReadCatalogue(catalogue, *items, &read);
        toolkit::TTextFile mapFile(kMapFile);
        ReadMap(mapFile, *items, *map, &read);
    } catch (const toolkit::Exception&) {  // changed since the game loaded them: what was read says it
    }
    return CellWithoutPicture(read.Fields[column][row], (*map)[column][row], int(read.Records.size()))
        .value_or("its picture name is empty");
}

// The line that names a failed cell on standard error in the world check's words, e.g.
// "cell (3, 5): graphic\rocks1.bmp is not there; Quarnby --check lists every problem of the world."
std::string FailedCellLine(const std::array<std::array<TTitle, kMapSize>, kMapSize>& map, int firstColumn, int firstRow,
                           const toolkit::TPictureBatch::TFailure& failure, const std::string& program) {
    const auto columns = std::size_t(kMapSize - firstColumn);
    const int column = firstColumn + int(failure.cell % columns), row = firstRow + int(failure.cell / columns);
    std::string fileName;
    TilePictureFile(map[column][row], fileName);
    const std::string why =
        map[column][row].Pictures[0].empty()
            ? WhyCellIsEmpty(column, row)
            : PictureCause(fileName, failure.error != 0 ? toolkit::FileErrorMessage(failure.error) : failure.message);
    return "cell (" + std::to_string(column) + ", " + std::to_string(row) + "): " + why + CheckAdvice(program);
}

}  // namespace

void TForm1::DrawMap(int FirstColumn, int FirstRow) {
    if (FirstColumn < 0 || FirstRow < 0) {  // no such map cell
        Application().ShowMessage(kFailureText);
        Close();
        return;
    }
    // A failure ends the pass at the cell that meets it, the cells before it drawn. Anything
    // else that fails in the pass (memory running out) ends it the same way, with no cell to
    // name.
    std::string failedCell;
    try {
        std::string fileName;  // reused, so that naming a cell's picture allocates nothing
        // a and b count the cells drawn in a row and the rows drawn: screen cells, not map cells.
        int b = 0;
        for (int row = FirstRow; row < kMapSize; ++row, ++b) {
            int a = 0;
            for (int column = FirstColumn; column < kMapSize; ++column, ++a) {
                // Every cell's picture is read anew, so a changed file shows in the next frame.
                TilePictureFile(Map[column][row], fileName);
                TilePass.Add(fileName, kTileSize * a, kTileSize * b + kTileSize);
            }
        }
        // The cells drawn in the order above.
        const auto failure = TilePass.Draw(*Buffer);
        if (!failure) return;
        failedCell = FailedCellLine(Map, FirstColumn, FirstRow, *failure, Application().Title());
    } catch (const std::exception&) {
    }
    Application().ShowMessage(kFailureText, failedCell);
    Close();
}
