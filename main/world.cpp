// Loading the world: the catalogue, the map, the view, the knight and the back buffer.
#include "main/main.h"

#include <string>

#include "toolkit/convert.h"
#include "toolkit/exceptions.h"
#include "toolkit/textfile.h"

namespace {

constexpr int kFieldPitch = 4;  // three characters and a separator

// Entry k is the k-th record of six lines. The end is tested only before a record, so a
// record cut short by the end of the file reads its missing lines as empty.
void LoadCatalogue(std::array<TTitle, kItemCount>& items) {
    TTextFile file("Item.db");
    for (int k = 0; !file.Eof(); ++k) {
        if (k >= kItemCount)
            throw toolkit::Exception("Item.db entry " + std::to_string(k) + ": the catalogue holds only entries 0 to " +
                            std::to_string(kItemCount - 1));
        TTitle& item = items[k];
        item.Text1 = file.ReadLine();
        item.Text2 = file.ReadLine();
        item.Pictures[0] = file.ReadLine();
        item.Number = toolkit::StrToInt(file.ReadLine());
        item.Text5 = file.ReadLine();
        item.Text6 = file.ReadLine();
    }
}

// Where a map field is, for the messages of the map's limits: row and column count from 0,
// as the map's own indices do.
std::string FieldPlace(int row, std::size_t column) {
    return "World.map row " + std::to_string(row) + ", column " + std::to_string(column);
}

// Line r holds fields of three characters at a pitch of four; field f fills Map[f][r].
// Whatever stands between the fields is not looked at.
void LoadMap(const std::array<TTitle, kItemCount>& items,
             std::array<std::array<TTitle, kMapSize>, kMapSize>& map) {
    TTextFile file("World.map");
    for (int r = 0; !file.Eof(); ++r) {
        const std::string line = file.ReadLine();
        const std::size_t n = (line.size() + 1) / kFieldPitch;
        for (std::size_t f = 0; f < n; ++f) {
            if (r >= kMapSize || f >= std::size_t(kMapSize))
                throw toolkit::Exception(FieldPlace(r, f) + ": the map has only " + std::to_string(kMapSize) +
                                " rows and columns");
            const std::int32_t number = toolkit::StrToInt(std::string_view(line).substr(f * kFieldPitch, 3));
            if (number < 0 || number >= kItemCount)
                throw toolkit::Exception(FieldPlace(r, f) + ": tile " + std::to_string(number) + " is outside 0 to " +
                                std::to_string(kItemCount - 1));
            map[f][r] = items[number];
        }
    }
}

}  // namespace

void TForm1::LoadWorld() {
    LoadCatalogue(Items);
    LoadMap(Items, Map);
    ScrollX = 0;
    ScrollY = 0;
    KnightX = ClientWidth() / 2 - kTileSize / 2;
    KnightY = ClientHeight() / 2 - kTileSize / 2;
    Knight = std::make_unique<TBitmap>();
    Knight->SetSize(kTileSize, kTileSize);
    Knight->LoadFromFile("graphic/knight.bmp");
    Knight->Transparent = true;
    Buffer = std::make_unique<TBitmap>();
    Buffer->SetSize(640, 480);
}
