// The game's unit: the catalogue entry TTitle and the main window TForm1 with its world.
// The unit is called main after this, its chief header; the program's main() is Quarnby.cpp's.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "toolkit/files/bytestring.h"
#include "toolkit/forms/forms.h"
#include "toolkit/pictures/graphics.h"
#include "toolkit/pictures/picture_batch.h"

// One catalogue entry or map cell: a cell is a copy of its entry, sharing its texts. Every
// line of a record is kept, and six picture names, though only Pictures[0] is ever read or
// filled: that is how the catalogue's records are made.
// TTitle is the game's own name for a tile record (read "title" as "tile"), kept as it is.
struct TTitle {
    // Text1, Text2, Text5 and Text6 are named by their lines in the record, lines 3 and 4 being
    // the picture and the number; the game keeps these texts and never uses them.
    String Text1;
    String Text2;
    std::array<String, 6> Pictures;  // [0]: the picture file's name below graphic
    std::int32_t Number = 0;
    String Text5;
    String Text6;

    bool operator==(const TTitle&) const = default;
};

constexpr int kItemCount = 101;  // catalogue entries 0 to 100
constexpr int kMapSize = 11;     // map columns and rows 0 to 10
constexpr int kTileSize = 64;
constexpr int kBufferWidth = 640;  // the back buffer, into which every frame is drawn
constexpr int kBufferHeight = 480;

// What the tile pass shows when it fails, spelt as the game spells it: Swedish for "Error in
// the program!".
inline constexpr char kFailureText[] = "Fel i programet!";

// The file of a cell's picture as the tile pass names it: "graphic\" and the picture's name,
// "\" separating directories as "/" does. Written into fileName, whose storage is reused.
void TilePictureFile(const TTitle& cell, std::string& fileName);

// Why loading a cell's picture file failed, as the messages say it: the toolkit's message,
// with the file's name in front when the message does not name it.
std::string PictureFailure(const std::string& fileName, const std::string& message);

// Draws one cell's picture into canvas, as the tile pass and the picture of the whole map do:
// opaque, at its own size, its bottom-left corner at (left, bottom), so that a taller picture
// reaches up into the row above.
void DrawTile(TCanvas& canvas, int left, int bottom, TBitmap& picture);

class TForm1 : public TForm {
public:
    explicit TForm1(TApplication& Owner);
    ~TForm1() override;

    // Components. TDXTimer: the frame timer, named after the DirectX component pack's timer.
    TDXTimer DXTimer;

    // Event handlers.
    void FormCreate(TObject* Sender);
    void FormPaint(TObject* Sender);
    void FormKeyDown(TObject* Sender, Word& Key, TShiftState Shift);
    // LagCount: how many intervals have passed since the previous tick, at least 1; the game
    // does not use it.
    void DXTimerTimer(TObject* Sender, int LagCount);

    void LoadWorld();
    void DrawMap(int FirstColumn, int FirstRow);
    void ScrollToKnight();

    // The world.
    std::array<TTitle, kItemCount> Items;
    std::array<std::array<TTitle, kMapSize>, kMapSize> Map;  // Map[column][row]
    std::int32_t ScrollX = 0;                                // first map column shown, in tiles
    std::int32_t ScrollY = 0;                                // first map row shown, in tiles
    std::int32_t KnightX = 0;                                // knight's left edge, in world pixels
    std::int32_t KnightY = 0;                                // knight's top edge, in world pixels
    std::unique_ptr<TBitmap> Knight;
    std::unique_ptr<TBitmap> Buffer;  // kBufferWidth x kBufferHeight back buffer

    // How DrawMap reads and draws its cells; kept for the whole run, so that what it needs
    // for reading is made once.
    toolkit::TPictureBatch TilePass;
};

// The one main window. The frame and paint handlers draw through Form1's canvas rather than
// their own receiver's: with one window it is the same, and that is how the handlers are written.
extern TForm1* Form1;

// One run of the game on system, as the program and the page start it: the application, its
// title made from programFile, the main window made into Form1, the message loop until the
// window closes. An error that escapes them is one error line, the title in front: 1; else 0.
int RunGame(toolkit::TSystem& system, std::string_view programFile);

// "NAME: TEXT" and a line end on standard error: how the program says what went wrong where
// no window shows it.
void PrintErrorLine(std::string_view name, std::string_view text);
