// Inputs that once broke a reader, kept in data/regressions/ and fed through it again: the BMP
// reader (bmp-*), the text-file reader with number conversion (text-*) and world loading with
// one frame (world-*: "Item.db", the bytes 0xFF 0xFF, "World.map"). Each must be read or
// refused with Exception; the sanitizer build also sees any out-of-bounds access or leak.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/input_checks.h"
#include "testing/temp_world.h"
#include "toolkit/pictures/bmp.h"

using namespace test_support;

namespace {

std::vector<std::filesystem::path> Regressions(const std::string& prefix) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(QUARNBY_TEST_DATA "/regressions"))
        if (entry.is_regular_file() && entry.path().filename().string().starts_with(prefix))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(RegressionTest, BmpFilesDecodeOrFailCleanly) {
    const TempWorld scratch;
    for (const auto& file : Regressions("bmp-")) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_EQ(CheckBmp(FileBytes(file), scratch.Path() / "picture.bmp"), "");
    }
    // The pictures of the world check's folder, which must be good ones.
    for (const auto& [name, bytes] : WorldPictures()) {
        SCOPED_TRACE(name);
        toolkit::TImage image;
        EXPECT_NO_THROW(toolkit::DecodeBmp(bytes, image));
        EXPECT_EQ(CheckBmp(bytes, scratch.Path() / "picture.bmp"), "");
    }
}

TEST(RegressionTest, TextFilesReadAndConvertOrFailCleanly) {
    for (const auto& file : Regressions("text-")) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_EQ(CheckTextFile(FileBytes(file)), "");
    }
}

TEST(RegressionTest, WorldsLoadAndDrawOrFailCleanly) {
    const auto files = Regressions("world-");
    WorldCheck check;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_EQ(check(FileBytes(file)), "");
    }
}

}  // namespace
