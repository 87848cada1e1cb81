// What the page's map editor asks of the game's code: the catalogue's entries with their
// pictures, the map drawn as the map picture draws it, the world's check, and World.map edited
// in the page's copy of the world. The page holds the session by its address and ends it.
// Also the pictures of a world that the browser withheld from the page.
#include <emscripten.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "commands/check.h"
#include "commands/render.h"
#include "commands/world_places.h"
#include "main/failure_words.h"
#include "main/main.h"
#include "main/world_reading.h"
#include "platform/web/map_editor.h"
#include "platform/web/web_system.h"
#include "toolkit/files/charset.h"
#include "toolkit/files/exceptions.h"
#include "toolkit/files/files.h"
#include "toolkit/files/textfile.h"

namespace {

EM_JS(void, page_editor_entry,
      (int number, const char* name, int nameLength, const char* picture, int pictureLength, const void* rgba,
       int width, int height, const char* failure),
      {
          QuarnbyEditor.addEntry(
              number, HEAPU8.slice(name, name + nameLength), HEAPU8.slice(picture, picture + pictureLength),
              rgba ? HEAPU8.slice(rgba, rgba + width * height * 4) : null, width, height, UTF8ToString(failure));
      });
EM_JS(void, page_editor_picture, (const void* rgba, int width, int height),
      { QuarnbyEditor.showPicture(HEAPU8.slice(rgba, rgba + width * height * 4), width, height); });
EM_JS(void, page_editor_check, (const char* text, int length, int status),
      { QuarnbyEditor.showCheck(UTF8ToString(text, length), status); });
EM_JS(void, page_editor_map, (const void* bytes, int length, const char* fileName, const int* cells, int count), {
    QuarnbyEditor.mapFile(HEAPU8.slice(bytes, bytes + length), UTF8ToString(fileName),
                          Array.from(HEAP32.subarray(cells >> 2, (cells >> 2) + count)));
});
EM_JS(void, page_editor_written, (const char* fileName), { QuarnbyEditor.fileWritten(UTF8ToString(fileName)); });
EM_JS(void, page_editor_refused, (const char* why), { QuarnbyEditor.refused(UTF8ToString(why)); });
EM_JS(void, page_withheld_picture, (const char* name, int length),
      { QuarnbyPage.withheldPicture(HEAPU8.slice(name, name + length)); });

// A picture's pixels as a canvas's image data holds them.
std::vector<std::uint32_t> Rgba(TBitmap& picture) {
    if (picture.Empty()) return {};
    const toolkit::TPixels pixels = picture.Pixels();
    std::vector<std::uint32_t> rgba(std::size_t(pixels.Width) * std::size_t(pixels.Height));
    std::transform(pixels.Data, pixels.Data + rgba.size(), rgba.begin(), CanvasPixel);
    return rgba;
}

// The catalogue as the game reads it, failures passed over: as much of it as loads.
std::unique_ptr<std::array<TTitle, kItemCount>> ReadEntries(int& count) {
    auto items = std::make_unique<std::array<TTitle, kItemCount>>();
    TReadReport read;
    count = 0;
    try {
        toolkit::TTextFile file(kCatalogueFile);
        ReadCatalogue(file, *items, &read);
    } catch (const toolkit::Exception&) {
        return items;
    }
    count = int(read.Records.size());
    return items;
}

class TEditorSession {
public:
    explicit TEditorSession(std::string folder)
        : folder_(std::move(folder)), mapFile_(MapFile()), editor_(MapBytes()) {}

    void Enter() const {
        if (::chdir(folder_.c_str()) != 0) throw toolkit::Exception("no folder " + folder_);
    }
    web::TMapEditor& Editor() { return editor_; }

    // The edited bytes into the page's copy of the world, where the game and the check read it.
    void Write() const {
        Enter();
        WriteFile(mapFile_, editor_.Bytes());
    }

    void SendMap() const {
        const auto& bytes = editor_.Bytes();
        const auto cells = web::CellEntries(bytes);
        page_editor_map(bytes.data(), int(bytes.size()), mapFile_.c_str(), cells.data(), int(cells.size()));
    }

    // The catalogue's file changed by one splice, written back into the page's copy.
    void ChangeCatalogue(const std::function<web::TMapSplice(const std::vector<std::uint8_t>&)>& change) const {
        Enter();
        const std::string resolved = toolkit::ResolvePath(kCatalogueFile);
        const std::string name = ::access(resolved.c_str(), F_OK) == 0 ? resolved : std::string(kCatalogueFile);
        std::vector<std::uint8_t> bytes;
        if (toolkit::ReadWholeFile(name, bytes) != 0) bytes.clear();
        web::ApplySplice(bytes, change(bytes));
        WriteFile(name, bytes);
    }

private:
    static void WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(name.c_str(), "wb"), &std::fclose);
        if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
            throw toolkit::Exception("cannot write " + name);
        page_editor_written(name.c_str());
    }
    std::string MapFile() const {
        Enter();
        const std::string resolved = toolkit::ResolvePath(kMapFile);
        return ::access(resolved.c_str(), F_OK) == 0 ? resolved : std::string(kMapFile);
    }
    std::vector<std::uint8_t> MapBytes() const {
        std::vector<std::uint8_t> bytes;
        if (toolkit::ReadWholeFile(mapFile_, bytes) != 0) bytes.clear();
        return bytes;
    }

    std::string folder_;
    std::string mapFile_;  // World.map as the game finds it by the rules of letter case
    web::TMapEditor editor_;
};

// Runs an entry of the page's: a failure is told on the console and the page goes on.
template <class F>
auto Guarded(const char* what, F&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception& error) {
        PrintErrorLine("Quarnby", std::string(what) + ": " + error.what());
    }
    return decltype(body())();
}

// Runs a change the map maker asked for: 1 when it was made, else 0 and the page is told why.
template <class F>
int Refused(F&& change) {
    try {
        change();
        return 1;
    } catch (const toolkit::Exception& error) {
        page_editor_refused(error.Message().c_str());
    } catch (const std::exception& error) {
        page_editor_refused(error.what());
    }
    return 0;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE TEditorSession* quarnby_editor_open(const char* folder) {
    return Guarded("quarnby_editor_open", [&]() -> TEditorSession* {
        auto session = std::make_unique<TEditorSession>(folder);
        session->SendMap();
        return session.release();  // the page ends it with quarnby_editor_close
    });
}

EMSCRIPTEN_KEEPALIVE void quarnby_editor_close(TEditorSession* session) {
    std::unique_ptr<TEditorSession> ended(session);
}

// Every entry the catalogue's file holds, with its name (line 1) and its picture, when it loads.
EMSCRIPTEN_KEEPALIVE void quarnby_editor_catalogue(TEditorSession* session) {
    return Guarded("quarnby_editor_catalogue", [&] {
        session->Enter();
        int count = 0;
        const auto items = ReadEntries(count);
        TBitmap picture;
        for (int k = 0; k < count; ++k) {
            const TTitle& entry = (*items)[k];
            std::vector<std::uint32_t> rgba;
            std::string failure;
            const std::string fileName = commands::TilePictureFile(entry);
            try {
                picture.LoadFromFile(fileName);
                rgba = Rgba(picture);
                if (rgba.empty()) failure = "the picture is empty (0 x 0 pixels)";
            } catch (const toolkit::Exception& error) {
                rgba.clear();
                failure = error.Message();
                if (const auto hint = PictureFailureHint(fileName)) failure += "; " + *hint;
            }
            if (entry.Pictures[0].Str().empty()) failure = "the entry names no picture";
            const std::string_view name = entry.Text1;
            const std::string_view pictureName = entry.Pictures[0];
            page_editor_entry(k, name.data(), int(name.size()), pictureName.data(), int(pictureName.size()),
                              rgba.empty() ? nullptr : rgba.data(), rgba.empty() ? 0 : picture.Width(),
                              rgba.empty() ? 0 : picture.Height(), failure.c_str());
        }
    });
}

// The map picture and the check of the world as it is edited now.
EMSCRIPTEN_KEEPALIVE void quarnby_editor_refresh(TEditorSession* session) {
    return Guarded("quarnby_editor_refresh", [&] {
        session->Enter();
        TBitmap picture;
        std::ostringstream drawing;
        commands::DrawWorldMap(picture, drawing);
        const std::vector<std::uint32_t> rgba = Rgba(picture);
        page_editor_picture(rgba.data(), picture.Width(), picture.Height());
        std::ostringstream check;
        const int status = commands::CheckWorld(check);
        const std::string text = check.str();
        page_editor_check(text.c_str(), int(text.size()), status);
    });
}

EMSCRIPTEN_KEEPALIVE void quarnby_editor_stroke(TEditorSession* session, int begin) {
    if (begin)
        session->Editor().BeginStroke();
    else
        session->Editor().EndStroke();
}

// Paint, undo (what 1) and redo (what 2): whether the map changed; when it did, the page's
// copy of the world holds the new bytes.
EMSCRIPTEN_KEEPALIVE int quarnby_editor_paint(TEditorSession* session, int column, int row, int entry) {
    return Guarded("quarnby_editor_paint", [&] {
        if (!session->Editor().Paint(column, row, entry)) return 0;
        session->Write();
        return 1;
    });
}

EMSCRIPTEN_KEEPALIVE int quarnby_editor_step(TEditorSession* session, int what) {
    return Guarded("quarnby_editor_step", [&] {
        auto& editor = session->Editor();
        if (!(what == 1 ? editor.Undo() : editor.Redo())) return 0;
        session->Write();
        return 1;
    });
}

// A record appended to the catalogue: its name, the picture's file name below graphic, and the
// sample world's number and passability lines. Whether it was; the page is told why not.
EMSCRIPTEN_KEEPALIVE int quarnby_editor_add_entry(TEditorSession* session, const char* name, const char* picture) {
    return Refused([&] {
        session->ChangeCatalogue([&](const std::vector<std::uint8_t>& bytes) {
            return web::AppendRecord(bytes, {name, "", picture, "1", "passable", ""});
        });
    });
}

// Line `line` (0 name, 2 picture) of entry `entry` replaced by text.
EMSCRIPTEN_KEEPALIVE int quarnby_editor_set_line(TEditorSession* session, int entry, int line, const char* text) {
    return Refused([&] {
        session->ChangeCatalogue(
            [&](const std::vector<std::uint8_t>& bytes) { return web::ReplaceRecordLine(bytes, entry, line, text); });
    });
}

EMSCRIPTEN_KEEPALIVE void quarnby_editor_send_map(TEditorSession* session) { session->SendMap(); }

// The picture names of the catalogue in folder that are not UTF-8 and that no file of the
// world matches: the files a browser withholds, as it hands over only names it can spell.
EMSCRIPTEN_KEEPALIVE void quarnby_withheld_pictures(const char* folder) {
    return Guarded("quarnby_withheld_pictures", [&] {
        if (::chdir(folder) != 0) return;
        int count = 0;
        const auto items = ReadEntries(count);
        std::vector<std::string> told;
        for (int k = 0; k < count; ++k) {
            const std::string name = (*items)[k].Pictures[0].Str();
            if (name.empty() || toolkit::IsUtf8(name)) continue;
            if (::access(toolkit::ResolvePath(commands::TilePictureFile((*items)[k])).c_str(), F_OK) == 0) continue;
            if (std::find(told.begin(), told.end(), name) != told.end()) continue;
            told.push_back(name);
            page_withheld_picture(name.data(), int(name.size()));
        }
    });
}

}  // extern "C"
