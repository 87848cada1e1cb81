// Composing a frame: the map from the view's first cell, then the knight, then the window.
#include "main/main.h"

#include "toolkit/exceptions.h"

void TForm1::DXTimerTimer(TObject* /*Sender*/, int /*LagCount*/) {
    if (!Buffer) return;  // the load failed before the back buffer was made
    DrawMap(ScrollX, ScrollY);
    if (Knight) Buffer->Canvas().Draw(KnightX - kTileSize * ScrollX, KnightY - kTileSize * ScrollY, *Knight);
    Form1->Canvas().Draw(0, 0, *Buffer);
}

void TilePictureFile(const TTitle& cell, std::string& fileName) {
    fileName.assign("graphic\\").append(cell.Pictures[0]);
}

void DrawTile(TCanvas& canvas, int left, int bottom, TBitmap& picture) {
    canvas.Draw(left, bottom - picture.Height(), picture);
}

void TForm1::DrawMap(int FirstColumn, int FirstRow) {
    std::string fileName;  // reused, so that naming a cell's picture allocates nothing
    try {
        if (FirstColumn < 0 || FirstRow < 0) throw toolkit::Exception("no such map cell");
        // a and b count the cells drawn in a row and the rows drawn: screen cells, not map cells.
        int b = 0;
        for (int row = FirstRow; row < kMapSize; ++row, ++b) {
            int a = 0;
            for (int column = FirstColumn; column < kMapSize; ++column, ++a) {
                // Every cell's picture is read anew, so a changed file shows in the next frame.
                TilePictureFile(Map[column][row], fileName);
                tilePass_.Add(fileName, kTileSize * a, kTileSize * b + kTileSize);
            }
        }
        // All the cells' files read at once, then loaded and drawn in the order above; a
        // failure ends the pass at the cell that meets it, the cells before it drawn.
        tilePass_.Draw(Buffer->Canvas());
    } catch (const std::exception&) {
        Application().ShowMessage("Fel i programet!");
        Close();
    }
}
