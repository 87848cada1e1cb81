// Files: reading a whole file, the classic error messages, and names that differ in letter case.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "testing/message_of.h"
#include "testing/temp_world.h"
#include "toolkit/files.h"
#include "toolkit/textfile.h"

using namespace test_support;
using namespace toolkit;  // the toolkit's helpers under test

namespace {

// A load reads what it needs in a single read when it can: these must still be refused or
// read whole.
TEST(ReadFile, RefusesWhatIsNoPlainFileAndReadsFilesOfEverySize) {
    std::vector<std::uint8_t> buffer;
    std::size_t length = 1;
    EXPECT_EQ(ReadFile("/dev/null", buffer, length), EACCES);  // reads as empty
    EXPECT_EQ(ReadFile("/dev/zero", buffer, length), EACCES);  // never ends
    TempWorld world;
    ASSERT_EQ(::mkfifo("pipe", 0644), 0);
    EXPECT_EQ(ReadFile("pipe", buffer, length), EACCES);
    ASSERT_EQ(::mkdir("folder", 0755), 0);
    EXPECT_EQ(ReadFile("folder", buffer, length), EISDIR);

    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kInitialReadSize - 1, kInitialReadSize,
                                   kInitialReadSize + 1, 5 * kInitialReadSize / 2}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = char(i * 7 + i / 251);  // no period of a buffer's size
        world.Write("file", bytes);
        ASSERT_EQ(ReadFile("file", buffer, length), 0) << size;
        ASSERT_EQ(length, size);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + std::ptrdiff_t(length)), bytes) << size;
        EXPECT_GE(buffer.size(), length);
    }
}

TEST(FileErrorMessage, NamesTheClassicFileErrors) {
    const std::pair<int, const char*> cases[] = {
        {ENOENT, "File not found"},       {ENOTDIR, "Invalid filename"},
        {ENAMETOOLONG, "Invalid filename"}, {EMFILE, "Too many open files"},
        {ENFILE, "Too many open files"},  {EACCES, "File access denied"},
        {EISDIR, "File access denied"},   {EIO, "I/O error 5"},
        {ENOSPC, "I/O error 28"},
    };
    for (const auto& [error, message] : cases) EXPECT_EQ(FileErrorMessage(error), message) << error;
}

// Each file holds its own path, so what is read shows which file was taken.
TEST(FileNames, AreMatchedRegardlessOfCaseWhenNoExactOneExists) {
    TempWorld world;
    for (const char* path : {"graphic/knight.bmp", "graphic/Grass.bmp", "graphic/grass.bmp", "Item.db",
                             "item.DB", "Tiles/Deep/Water.BMP", "World.MAP"})
        world.Write(path, path);
    const std::pair<const char*, const char*> cases[] = {
        {"graphic/knight.bmp", "graphic/knight.bmp"},
        {"Graphic\\Knight.BMP", "graphic/knight.bmp"},
        {"GRAPHIC/KNIGHT.BMP", "graphic/knight.bmp"},
        {"graphic\\Grass.bmp", "graphic/Grass.bmp"},  // the exact name wins
        {"graphic\\grass.bmp", "graphic/grass.bmp"},
        {"graphic\\GRASS.BMP", "graphic/Grass.bmp"},  // of two matches, the first in byte order
        {"Item.db", "Item.db"},
        {"item.DB", "item.DB"},
        {"tiles\\deep\\water.bmp", "Tiles/Deep/Water.BMP"},
        {"World.map", "World.MAP"},
    };
    for (const auto& [name, path] : cases) {
        EXPECT_EQ(ResolvePath(name), path) << name;
        TTextFile file(name);
        EXPECT_EQ(file.ReadLine(), path) << name;
    }
    // Nothing matches: the name comes back with slashes, and the file is not found.
    EXPECT_EQ(ResolvePath("graphic\\knight.bm"), "graphic/knight.bm");
    EXPECT_EQ(MessageOf([] { TTextFile file("graphic\\knight.bm"); }), "File not found");
}

}  // namespace
