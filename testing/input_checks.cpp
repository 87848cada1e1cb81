#include "testing/input_checks.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "testing/bmp_builder.h"
#include "toolkit/bmp.h"
#include "toolkit/convert.h"
#include "toolkit/exceptions.h"
#include "toolkit/textfile.h"

namespace test_support {

namespace {

std::string CheckImage(const toolkit::TImage& image) {
    if (image.Width < 0 || image.Height < 0) return "negative size";
    if (image.Width > toolkit::kMaxBmpSide || image.Height > toolkit::kMaxBmpSide) return "side above the limit";
    const std::int64_t pixels = std::int64_t{image.Width} * image.Height;
    if (pixels > toolkit::kMaxBmpPixels) return "pixel count above the limit";
    if (image.Pixels.size() != std::size_t(pixels)) return "pixel vector does not match the size";
    for (const std::uint32_t p : image.Pixels)
        if (p > 0xFFFFFF) return "pixel outside 0x00RRGGBB";
    return {};
}

// Converts text as loading does; what converts must come back from its own decimal text.
std::string CheckConversion(std::string_view text) {
    std::int32_t value = 0;
    try {
        value = toolkit::StrToInt(text);
    } catch (const toolkit::Exception& error) {
        // The message quotes the text up to its first zero byte, where conversion stops reading.
        const std::string quoted(text.substr(0, text.find('\0')));
        if (error.Message() != "'" + quoted + "' is not a valid integer value")
            return "conversion failed with the message " + error.Message();
        return {};
    }
    if (toolkit::StrToInt(std::to_string(value)) != value) return "no decimal round trip for " + std::to_string(value);
    return {};
}

bool PicturesStayInFolder(const TForm1& form) {
    for (const auto& column : form.Map)
        for (const TTitle& cell : column)
            if (cell.Pictures[0].find("..") != std::string::npos) return false;
    return true;
}

std::string Bytes(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

std::string CheckBmp(std::span<const std::uint8_t> bytes) {
    toolkit::TImage fresh;
    try {
        toolkit::DecodeBmp(bytes, fresh);
    } catch (const toolkit::Exception&) {
        return {};
    }
    if (std::string problem = CheckImage(fresh); !problem.empty()) return problem;
    toolkit::TImage reused;
    reused.Width = 3;
    reused.Height = 2;
    reused.Pixels.assign(6, 0xABCDEF);
    reused.Monochrome = !fresh.Monochrome;
    toolkit::DecodeBmp(bytes, reused);
    if (reused.Width != fresh.Width || reused.Height != fresh.Height) return "second decode: other size";
    if (reused.Monochrome != fresh.Monochrome) return "second decode: other monochrome flag";
    if (reused.Pixels != fresh.Pixels) return "second decode: other pixels";
    return {};
}

std::string CheckTextFile(std::span<const std::uint8_t> bytes) {
    TTextFile file(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    std::size_t consumed = 0;  // text and line ends read so far, to see that reading moves on
    while (!file.Eof()) {
        const std::string line = file.ReadLine();
        if (line.find_first_of("\r\x1a") != std::string::npos) return "CR or Ctrl-Z inside a line";
        consumed += line.size() + 1;
        if (consumed > bytes.size() + 1) return "lines read beyond the file";
        if (std::string problem = CheckConversion(line); !problem.empty()) return problem;
        for (std::size_t f = 0; f < (line.size() + 1) / 4; ++f)
            if (std::string problem = CheckConversion(std::string_view(line).substr(f * 4, 3)); !problem.empty())
                return problem;
    }
    if (!file.ReadLine().empty()) return "a line read at the end is not empty";
    return {};
}

WorldCheck::WorldCheck() {
    const TempWorld& world = game_.world;
    world.Write("graphic/knight.bmp", MakeBmp24(8, 8, [](int x, int y) { return x == y ? 0xFF0000u : 0xFFFFFFu; }));
    world.Write("graphic/a.bmp", SolidBmp24(64, 64, 0x00FF00));
    world.Write("graphic/tall.bmp", SolidBmp24(64, 96, 0x0000FF));
    world.Write("graphic/wide.bmp", SolidBmp24(96, 32, 0x808080));
    world.Write("graphic/empty.bmp", std::string());
}

std::string WorldCheck::operator()(std::span<const std::uint8_t> input) {
    std::size_t split = input.size();
    for (std::size_t i = 0; i + 1 < input.size(); ++i)
        if (input[i] == 0xFF && input[i + 1] == 0xFF) {
            split = i;
            break;
        }
    game_.world.Write("Item.db", Bytes(input.first(split)));
    game_.world.Write("World.map", Bytes(split < input.size() ? input.subspan(split + 2) : input.last(0)));

    game_.Restart();
    const std::vector<TestSystem::Box>& boxes = game_.system.boxes;
    if (!Form1) return "no main window";
    if (boxes.size() > 1) return "more than one error box while loading";
    if (boxes.empty()) {
        if (!Form1->Buffer || Form1->Buffer->Width() != 640 || Form1->Buffer->Height() != 480)
            return "loaded without a back buffer";
        if (!Form1->Knight) return "loaded without a knight";
    }
    // One idle step: one frame, or nothing when loading failed before the back buffer.
    if (PicturesStayInFolder(*Form1)) game_.app->HandleMessage();
    game_.app.reset();
    if (Form1) return "main window outlives its application";
    return {};
}

}  // namespace test_support
