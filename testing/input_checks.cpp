#include "testing/input_checks.h"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <string_view>
#include <vector>

#include "toolkit/files/convert.h"
#include "toolkit/files/exceptions.h"
#include "toolkit/files/textfile.h"
#include "toolkit/pictures/bmp.h"
#include "toolkit/pictures/graphics.h"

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

// Numbers drawn from the input's bytes, so that a failing input fails again.
class Draws {
public:
    explicit Draws(std::span<const std::uint8_t> bytes) {
        for (const std::uint8_t b : bytes) state_ = (state_ ^ b) * 0x100000001B3u;  // FNV-1a
    }
    // A number in [low, high].
    int Between(int low, int high) {
        state_ ^= state_ << 13, state_ ^= state_ >> 7, state_ ^= state_ << 17;  // xorshift
        return low + int(state_ % std::uint64_t(high - low + 1));
    }

private:
    std::uint64_t state_ = 0xCBF29CE484222325u;
};

constexpr std::uint32_t kUntouched = 0xDEADBEEF;  // no decoded pixel has a top byte

std::string At(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

// Loads the bytes as a bitmap does (checked, not decoded) and decodes regions of them into a
// target with a border, each against eager, the image DecodeBmp gave (null when it refused
// the bytes: then the load must refuse them too); then decodes the picture whole.
std::string CheckRegions(std::span<const std::uint8_t> bytes, const toolkit::TImage* eager) {
    using State = toolkit::TBmpPicture::TState;
    toolkit::TBmpPicture picture;
    picture.StartLoad().assign(bytes.begin(), bytes.end());
    try {
        picture.Load(bytes.size());
    } catch (const toolkit::Exception&) {
        return eager ? "the load refused what DecodeBmp decodes" : "";
    }
    if (!eager) return "the load took what DecodeBmp refuses";
    const toolkit::TImage& image = picture.Image();
    if (image.Width != eager->Width || image.Height != eager->Height || image.Monochrome != eager->Monochrome)
        return "the load gave another size or kind";
    if (image.Width == 0) return picture.State() == State::Empty ? "" : "an empty load left another state";
    if (picture.State() != State::Encoded) return "the load left another state";
    Draws draws(bytes);
    for (int i = 0; i < 4; ++i) {
        // At most 64 pixels a side, so that a large picture costs little more than a small one.
        const int left = draws.Between(0, image.Width - 1), top = draws.Between(0, image.Height - 1);
        const int right = draws.Between(left + 1, std::min(image.Width, left + 64));
        const int bottom = draws.Between(top + 1, std::min(image.Height, top + 64));
        const std::size_t pitch = std::size_t(right - left) + 2;
        std::vector<std::uint32_t> target(pitch * std::size_t(bottom - top + 2), kUntouched);
        if (!picture.DecodeInto(left, top, right, bottom, target.data() + pitch + 1, pitch)) continue;
        for (int y = top - 1; y <= bottom; ++y)
            for (int x = left - 1; x <= right; ++x) {
                const std::uint32_t got = target[std::size_t(y - top + 1) * pitch + std::size_t(x - left + 1)];
                const bool inside = x >= left && x < right && y >= top && y < bottom;
                const std::uint32_t want =
                    inside ? eager->Pixels[std::size_t(y) * std::size_t(image.Width) + std::size_t(x)] : kUntouched;
                if (got != want)
                    return "region " + At(left, top) + " to " + At(right, bottom) + ": pixel " + At(x, y) +
                           (inside ? " differs" : " outside it written");
            }
    }
    if (picture.State() != State::Encoded) return "decoding a region changed the state";
    picture.Decode();
    if (picture.State() != State::Decoded) return "decoding left another state";
    if (!std::equal(eager->Pixels.begin(), eager->Pixels.end(), picture.Pixels()))
        return "decoded whole after the load: other pixels";
    return {};
}

// Draws eager by hand onto expected as Draw should draw it at (x, y).
void DrawExpected(const toolkit::TImage& eager, bool transparent, int x, int y, TBitmap& expected) {
    const std::uint32_t key =
        eager.Monochrome ? clWhite : eager.Pixels[std::size_t(eager.Height - 1) * std::size_t(eager.Width)];
    for (int ty = 0; ty < expected.Height(); ++ty)
        for (int tx = 0; tx < expected.Width(); ++tx) {
            const std::int64_t px = std::int64_t{tx} - x, py = std::int64_t{ty} - y;
            if (px < 0 || py < 0 || px >= eager.Width || py >= eager.Height) continue;
            const std::uint32_t p = eager.Pixels[std::size_t(py) * std::size_t(eager.Width) + std::size_t(px)];
            if (!transparent || p != key) expected.Scanline(ty)[tx] = p;
        }
}

// Writes the bytes to file, loads them into bitmaps and draws them, not yet decoded, opaque
// and transparent at places drawn from the bytes, against eager drawn by hand.
std::string CheckDrawing(std::span<const std::uint8_t> bytes, const toolkit::TImage& eager,
                         const std::filesystem::path& file) {
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) return "cannot write " + file.string();
    }
    if (eager.Width == 0) return {};
    constexpr int kSide = 48;
    Draws draws(bytes);
    for (const bool transparent : {false, true}) {
        TBitmap picture, target, expected;
        picture.LoadFromFile(file.string());
        picture.Transparent = transparent;
        target.SetSize(kSide, kSide);
        expected.SetSize(kSide, kSide);
        for (int i = 0; i < 3; ++i) {
            // First anywhere it could touch the target, then near it, overlapping it mostly.
            const int reachX = i == 0 ? eager.Width : std::min(eager.Width, 2 * kSide);
            const int reachY = i == 0 ? eager.Height : std::min(eager.Height, 2 * kSide);
            const int x = draws.Between(-reachX, kSide), y = draws.Between(-reachY, kSide);
            target.Canvas().Draw(x, y, picture);
            DrawExpected(eager, transparent, x, y, expected);
            for (int ty = 0; ty < kSide; ++ty)
                if (!std::equal(target.Scanline(ty), target.Scanline(ty) + kSide, expected.Scanline(ty)))
                    return std::string(transparent ? "transparent" : "opaque") + " drawing at " + At(x, y) + ": row " +
                           std::to_string(ty) + " differs";
        }
    }
    return {};
}

}  // namespace

std::string CheckBmp(std::span<const std::uint8_t> bytes, const std::filesystem::path& scratch) {
    toolkit::TImage fresh;
    try {
        toolkit::DecodeBmp(bytes, fresh);
    } catch (const toolkit::Exception&) {
        return CheckRegions(bytes, nullptr);
    }
    if (std::string problem = CheckImage(fresh); !problem.empty()) return problem;
    if (std::string problem = CheckRegions(bytes, &fresh); !problem.empty()) return problem;
    if (std::string problem = CheckDrawing(bytes, fresh, scratch); !problem.empty()) return problem;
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
    toolkit::TTextFile file(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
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

std::vector<std::pair<std::string, BmpBytes>> WorldPictures() {
    const std::vector<std::uint32_t> colours = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    // 8 x 4: a run and a literal, a line end, a delta up a row and right, a run, the end.
    const BmpBytes rle8 = {3, 1, 0, 3, 2, 3, 4, 0, 0, 0, 0, 2, 2, 1, 6, 3, 0, 1};
    const BmpBytes rle4 = {3, 0x12, 0, 3, 0x34, 0x10, 0, 0, 0, 2, 2, 1, 6, 0x43, 0, 1};
    BmpBytes bits1, bits4;  // rows of four bytes
    for (int y = 0; y < 4; ++y) {
        bits1.insert(bits1.end(), {std::uint8_t(0xA5 >> y), 0, 0, 0});
        bits4.insert(bits4.end(), {0x01, 0x23, std::uint8_t(0x40 + y), 0x12});
    }
    return {{"knight.bmp", MakeBmp24(8, 8, [](int x, int y) { return x == y ? 0xFF0000u : 0xFFFFFFu; })},
            {"a.bmp", SolidBmp24(64, 64, 0x00FF00)},
            {"tall.bmp", SolidBmp24(64, 96, 0x0000FF)},
            {"wide.bmp", SolidBmp24(96, 32, 0x808080)},
            {"empty.bmp", {}},
            {"rle8.bmp", MakeBmp(8, 4, 8, colours, rle8, kBmpRle8)},
            {"rle4.bmp", MakeBmp(8, 4, 4, colours, rle4, kBmpRle4)},
            {"pal1.bmp", MakeBmp(8, 4, 1, {0x102030, 0xFFFFFF}, bits1)},
            {"pal4.bmp", MakeBmp(8, 4, 4, colours, bits4)}};
}

WorldCheck::WorldCheck() {
    for (const auto& [name, bytes] : WorldPictures()) game_.world.Write("graphic/" + name, bytes);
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
        if (!Form1->Buffer || Form1->Buffer->Width() != kBufferWidth || Form1->Buffer->Height() != kBufferHeight)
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
