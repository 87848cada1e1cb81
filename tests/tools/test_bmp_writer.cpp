// The BMP writer against the game's own reader: every form decodes to the pixels written,
// the headers hold the right sizes, and every picture of the sample world reads back whole.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "bmp_writer.h"
#include "sample_world.h"
#include "toolkit/pictures/bmp.h"

namespace {

constexpr BmpForm kForms[] = {BmpForm::Rgb24, BmpForm::Rgb24TopDown, BmpForm::Pal8, BmpForm::Pal8TopDown,
                              BmpForm::Pal4,  BmpForm::Rle8,         BmpForm::Rle4};

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

// Runs longer than 255, single pixels, pairs and literal stretches, in an odd width that
// needs row padding; 12 colours, so every form can hold it.
RgbImage Pattern() {
    RgbImage image(301, 5);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            std::uint32_t c = 0x102030;  // a long run
            if (x < 20)
                c = 0x400000u * std::uint32_t((x * (y + 1)) % 4);  // literal stretches
            else if (x < 30)
                c = (x / 2) % 2 ? 0x00FF00 : 0x0000FF;  // pairs
            else if (x == 290 + y)
                c = 0xFFFFFF;  // one pixel in the run
            else if (x > 295)
                c = 0x808000u + std::uint32_t(x - 295) * 0x10;
            image.at(x, y) = c;
        }
    return image;
}

TEST(BmpWriterTest, EveryFormReadsBackThroughTheGamesReader) {
    const RgbImage image = Pattern();
    for (const BmpForm form : kForms) {
        SCOPED_TRACE(std::string(FormName(form)));
        const std::vector<std::uint8_t> file = EncodeBmp(image, form);
        toolkit::TImage decoded;
        ASSERT_NO_THROW(toolkit::DecodeBmp(file, decoded));
        ASSERT_EQ(decoded.Width, image.width);
        ASSERT_EQ(decoded.Height, image.height);
        EXPECT_EQ(decoded.Pixels, image.pixels);

        EXPECT_EQ(U32(file, 2), file.size());  // bfSize
        const std::uint32_t colours = U32(file, 46);
        EXPECT_EQ(U32(file, 10), 54 + 4 * colours);             // bfOffBits
        EXPECT_EQ(U32(file, 34), file.size() - U32(file, 10));  // biSizeImage
        const bool topDown = form == BmpForm::Rgb24TopDown || form == BmpForm::Pal8TopDown;
        EXPECT_EQ(std::int32_t(U32(file, 22)), topDown ? -image.height : image.height);
    }
}

TEST(BmpWriterTest, RefusesMoreColoursThanTheFormHolds) {
    RgbImage image(17, 1);
    for (int x = 0; x < 17; ++x) image.at(x, 0) = std::uint32_t(x);
    EXPECT_THROW(EncodeBmp(image, BmpForm::Pal4), std::runtime_error);
    EXPECT_THROW(EncodeBmp(image, BmpForm::Rle4), std::runtime_error);
    EXPECT_NO_THROW(EncodeBmp(image, BmpForm::Pal8));
}

TEST(SampleWorldFilesTest, EveryPictureReadsBackAsPaintedAndTheFormsAreMixed) {
    const sample_world::World world = sample_world::Make(false);
    std::set<BmpForm> forms;
    for (const sample_world::Tile& tile : world.catalogue) forms.insert(tile.form);
    EXPECT_EQ(forms.size(), std::size(kForms));

    std::size_t pictures = 0;
    for (const sample_world::File& file : sample_world::Files(world)) {
        if (file.path.rfind("graphic/", 0) != 0) continue;
        ++pictures;
        const std::string name = file.path.substr(8);
        const art::Sprite& sprite = name == "knight.bmp" ? world.knight : [&]() -> const art::Sprite& {
            for (const auto& tile : world.catalogue)
                if (tile.file == name) return tile.sprite;
            throw std::logic_error("no tile for " + name);
        }();
        toolkit::TImage decoded;
        ASSERT_NO_THROW(toolkit::DecodeBmp(file.bytes, decoded)) << name;
        EXPECT_EQ(decoded.Pixels, sprite.Upscaled().pixels) << name;
    }
    EXPECT_EQ(pictures, world.catalogue.size() + 1);
}

}  // namespace
