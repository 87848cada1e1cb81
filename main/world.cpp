// Loading the world: the catalogue, the map, the view, the knight and the back buffer.
#include "main/main.h"

#include <string>

#include "toolkit/convert.h"
#include "toolkit/exceptions.h"
#include "toolkit/textfile.h"

namespace {

constexpr int kFieldPitch = 4;  // three characters and a separator

void LoadCatalogue(std::array<TTitle, kItemCount>& items) {
    TTextFile file("Item.db");
    int k = 0;
    while (!file.Eof()) {
        if (k >= kItemCount)
            throw Exception("Item.db record " + std::to_string(k + 1) + ": the catalogue holds at most " +
                            std::to_string(kItemCount) + " records");
        TTitle& item = items[k];
        item.Text1 = file.ReadLine();
        item.Text2 = file.ReadLine();
        item.Pictures[0] = file.ReadLine();
        item.Number = StrToInt(file.ReadLine());
        item.Text5 = file.ReadLine();
        item.Text6 = file.ReadLine();
        ++k;
    }
}

void LoadMap(const std::array<TTitle, kItemCount>& items,
             std::array<std::array<TTitle, kMapSize>, kMapSize>& map) {
    TTextFile file("World.map");
    int r = 0;
    while (!file.Eof()) {
        const std::string line = file.ReadLine();
        const std::size_t n = (line.size() + 1) / kFieldPitch;
        for (std::size_t f = 0; f < n; ++f) {
            const std::string where = "World.map row " + std::to_string(r) + ", column " + std::to_string(f);
            if (r >= kMapSize || f >= std::size_t(kMapSize))
                throw Exception(where + ": the map has only " + std::to_string(kMapSize) + " rows and columns");
            const std::int32_t number = StrToInt(std::string_view(line).substr(f * kFieldPitch, 3));
            if (number < 0 || number >= kItemCount)
                throw Exception(where + ": tile " + std::to_string(number) + " is outside 0 to " +
                                std::to_string(kItemCount - 1));
            map[f][r] = items[number];
        }
        ++r;
    }
}

}  // namespace

void TForm1::LoadWorld() {
    LoadCatalogue(Items);
    LoadMap(Items, Map);
    ScrollX = 0;
    ScrollY = 0;
    KnightX = ClientWidth() / 2 - 32;
    KnightY = ClientHeight() / 2 - 32;
    Knight = std::make_unique<TBitmap>();
    Knight->SetSize(64, 64);
    Knight->LoadFromFile("graphic/knight.bmp");
    Knight->Transparent = true;
    Buffer = std::make_unique<TBitmap>();
    Buffer->SetSize(640, 480);
}
