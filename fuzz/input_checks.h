// The readers on arbitrary bytes: the BMP reader, the text-file reader with number conversion,
// and world loading followed by one frame. Shared by the fuzz targets and the regression tests.
// Each check returns an empty string when the input was handled well (read, or refused with
// Exception) and otherwise says what went wrong; any other exception passes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "main/main.h"
#include "support.h"
#include "toolkit/bmp.h"
#include "toolkit/convert.h"
#include "toolkit/exceptions.h"
#include "toolkit/textfile.h"

using namespace toolkit;  // the toolkit's helpers under test

namespace input_checks {

inline std::string CheckImage(const TImage& image) {
    if (image.Width < 0 || image.Height < 0) return "negative size";
    if (image.Width > kMaxBmpSide || image.Height > kMaxBmpSide) return "side above the limit";
    const std::int64_t pixels = std::int64_t{image.Width} * image.Height;
    if (pixels > kMaxBmpPixels) return "pixel count above the limit";
    if (image.Pixels.size() != std::size_t(pixels)) return "pixel vector does not match the size";
    for (const std::uint32_t p : image.Pixels)
        if (p > 0xFFFFFF) return "pixel outside 0x00RRGGBB";
    return {};
}

// Converts text as loading does; what converts must come back from its own decimal text.
inline std::string CheckConversion(std::string_view text) {
    std::int32_t value = 0;
    try {
        value = StrToInt(text);
    } catch (const Exception& error) {
        // The message quotes the text up to its first zero byte, where conversion stops reading.
        const std::string quoted(text.substr(0, text.find('\0')));
        if (error.Message() != "'" + quoted + "' is not a valid integer value")
            return "conversion failed with the message " + error.Message();
        return {};
    }
    if (StrToInt(std::to_string(value)) != value) return "no decimal round trip for " + std::to_string(value);
    return {};
}

inline void WriteFile(const std::filesystem::path& name, std::span<const std::uint8_t> bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + name.string());
}

inline bool PicturesStayInFolder(const TForm1& form) {
    for (const auto& column : form.Map)
        for (const TTitle& cell : column)
            if (cell.Pictures[0].find("..") != std::string::npos) return false;
    return true;
}

}  // namespace input_checks

// The BMP reader either decodes a consistent image or throws Exception. Decoding reuses the
// target's storage, so a target holding another picture must end up the same.
inline std::string CheckBmp(std::span<const std::uint8_t> bytes) {
    TImage fresh;
    try {
        DecodeBmp(bytes, fresh);
    } catch (const Exception&) {
        return {};
    }
    if (std::string problem = input_checks::CheckImage(fresh); !problem.empty()) return problem;
    TImage reused;
    reused.Width = 3;
    reused.Height = 2;
    reused.Pixels.assign(6, 0xABCDEF);
    reused.Monochrome = !fresh.Monochrome;
    DecodeBmp(bytes, reused);
    if (reused.Width != fresh.Width || reused.Height != fresh.Height) return "second decode: other size";
    if (reused.Monochrome != fresh.Monochrome) return "second decode: other monochrome flag";
    if (reused.Pixels != fresh.Pixels) return "second decode: other pixels";
    return {};
}

// Reads the bytes as a data file, line by line, converting every line whole and every
// three-character map field of it.
inline std::string CheckTextFile(std::span<const std::uint8_t> bytes) {
    TTextFile file(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    std::size_t consumed = 0;  // text and line ends read so far, to see that reading moves on
    while (!file.Eof()) {
        const std::string line = file.ReadLine();
        if (line.find_first_of("\r\x1a") != std::string::npos) return "CR or Ctrl-Z inside a line";
        consumed += line.size() + 1;
        if (consumed > bytes.size() + 1) return "lines read beyond the file";
        if (std::string problem = input_checks::CheckConversion(line); !problem.empty()) return problem;
        for (std::size_t f = 0; f < (line.size() + 1) / 4; ++f)
            if (std::string problem = input_checks::CheckConversion(std::string_view(line).substr(f * 4, 3));
                !problem.empty())
                return problem;
    }
    if (!file.ReadLine().empty()) return "a line read at the end is not empty";
    return {};
}

// The pictures of a world folder for CheckWorld: a small valid knight and tiles of a cell's
// size, taller, wider and empty.
inline void WriteWorldPictures(const std::filesystem::path& folder) {
    using input_checks::WriteFile;
    std::filesystem::create_directories(folder / "graphic");
    WriteFile(folder / "graphic/knight.bmp",
              MakeBmp24(8, 8, [](int x, int y) { return x == y ? 0xFF0000u : 0xFFFFFFu; }));
    WriteFile(folder / "graphic/a.bmp", SolidBmp24(64, 64, 0x00FF00));
    WriteFile(folder / "graphic/tall.bmp", SolidBmp24(64, 96, 0x0000FF));
    WriteFile(folder / "graphic/wide.bmp", SolidBmp24(96, 32, 0x808080));
    WriteFile(folder / "graphic/empty.bmp", std::vector<std::uint8_t>{});
}

// World loading and one frame, in the current directory, which holds WriteWorldPictures. The
// input is "Item.db", the two bytes 0xFF 0xFF, then "World.map"; without such a pair all of it
// is "Item.db" and the map is empty. The frame is left out when a picture name leaves the
// graphic folder, since it could then name a device or any other file.
inline std::string CheckWorld(std::span<const std::uint8_t> input) {
    std::size_t split = input.size();
    for (std::size_t i = 0; i + 1 < input.size(); ++i)
        if (input[i] == 0xFF && input[i + 1] == 0xFF) {
            split = i;
            break;
        }
    input_checks::WriteFile("Item.db", input.first(split));
    input_checks::WriteFile("World.map", split < input.size() ? input.subspan(split + 2) : input.last(0));

    TestSystem system;
    {
        TApplication application(system, "Quarnby");
        application.CreateForm(Form1);
        if (!Form1) return "no main window";
        if (system.boxes.size() > 1) return "more than one error box while loading";
        if (system.boxes.empty()) {
            if (!Form1->Buffer || Form1->Buffer->Width() != 640 || Form1->Buffer->Height() != 480)
                return "loaded without a back buffer";
            if (!Form1->Knight) return "loaded without a knight";
        }
        // One idle step: one frame, or nothing when loading failed before the back buffer.
        if (input_checks::PicturesStayInFolder(*Form1)) application.HandleMessage();
    }
    if (Form1) return "main window outlives its application";
    return {};
}
