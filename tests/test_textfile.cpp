// Data files: line rules, text-to-integer conversion, opening failures and file names that
// differ in letter case.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support.h"
#include "toolkit/convert.h"
#include "toolkit/exceptions.h"
#include "toolkit/files.h"
#include "toolkit/textfile.h"

using namespace toolkit;  // the toolkit's helpers under test

namespace {

using namespace std::string_literals;

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Every line read while the file is not at its end.
std::vector<std::string> ReadAll(TTextFile& file) {
    std::vector<std::string> lines;
    while (!file.Eof()) lines.push_back(file.ReadLine());
    return lines;
}

// The message of the exception that f throws, or "" when it throws none.
template <class F>
std::string MessageOf(F&& f) {
    try {
        f();
    } catch (const Exception& error) {
        return error.Message();
    }
    return "";
}

TEST(TextFile, FollowsTheLineRules) {
    const std::string longLine(100000, 'x');
    const struct {
        const char* rule;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty file", "", {}},
        {"CR LF ends a line, no line after the last", "a\r\nb\r\n", {"a", "b"}},
        {"the last line needs no end", "a\r\nb", {"a", "b"}},
        {"CR alone ends a line", "a\rb\r", {"a", "b"}},
        {"only one LF after a CR is skipped", "a\r\n\nb", {"a", "\nb"}},
        {"CR CR gives an empty line", "a\r\rb", {"a", "", "b"}},
        {"an empty line at the end is a line", "a\r\n\r\n", {"a", ""}},
        {"LF alone is text", "a\nb\n", {"a\nb\n"}},
        {"LF before CR is text", "a\n\rb", {"a\n", "b"}},
        {"Ctrl-Z ends the file inside a line", "ab\x1A" "cd\r\nef", {"ab"}},
        {"Ctrl-Z at a line's start", "ab\r\n\x1A" "cd", {"ab"}},
        {"Ctrl-Z right after CR stops before the LF", "ab\r\x1A\ncd", {"ab"}},
        {"bytes as they stand", "\0\xFF\xE9\t \x7F\r\n"s, {"\0\xFF\xE9\t \x7F"s}},
        {"a long line", longLine + "\r\nz", {longLine, "z"}},
    };
    for (const auto& c : cases) {
        TTextFile file(Bytes(c.bytes));
        EXPECT_EQ(ReadAll(file), c.lines) << c.rule;
        // At the end, and a Ctrl-Z is never passed over: reading goes on giving "".
        EXPECT_EQ(file.ReadLine(), "") << c.rule;
        EXPECT_EQ(file.ReadLine(), "") << c.rule;
        EXPECT_TRUE(file.Eof()) << c.rule;
    }
}

TEST(StrToInt, ConvertsByTheNumberRules) {
    const std::pair<std::string, std::int32_t> valid[] = {
        {"0", 0},
        {"12", 12},
        {" 12", 12},
        {"   -7", -7},
        {"+7", 7},
        {"007", 7},
        {"+07", 7},
        {"  7", 7},
        {"-0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"+0000000000002147483647", 2147483647},
        {"$7FFFFFFF", 2147483647},
        {"$80000000", -2147483647 - 1},
        {"$FFFFFFFF", -1},
        {"$ffffffff", -1},
        {"x1F", 31},
        {"X1f", 31},
        {"0x1F", 31},
        {"0X1f", 31},
        {" $10", 16},
        {"$000000001", 1},             // leading zeros are not significant
        {"0x00000000FFFFFFFE", -2},
        {"12\0 junk"s, 12},             // a zero byte ends the text
        {"$A\0G"s, 10},
    };
    for (const auto& [text, value] : valid) {
        SCOPED_TRACE(text);
        EXPECT_EQ(MessageOf([&] { EXPECT_EQ(StrToInt(text), value); }), "");
    }

    // Each fails quoting its text as it stood, as far as a zero byte.
    const std::pair<std::string, std::string> invalid[] = {
        {"", ""},
        {" ", " "},
        {"12 ", "12 "},
        {"7  ", "7  "},
        {"\t12", "\t12"},  // only spaces may lead
        {"1 2", "1 2"},
        {"-", "-"},
        {"+", "+"},
        {"- 1", "- 1"},
        {"--1", "--1"},
        {"1.0", "1.0"},
        {"1e3", "1e3"},
        {"2147483648", "2147483648"},
        {"-2147483649", "-2147483649"},
        {"4294967297", "4294967297"},  // 2^32 + 1 must not wrap round to 1
        {"99999999999999999999", "99999999999999999999"},
        {"$", "$"},
        {"x", "x"},
        {"0x", "0x"},
        {"$100000000", "$100000000"},  // nine significant digits
        {"-$1", "-$1"},
        {"+$1", "+$1"},
        {"-0x1", "-0x1"},
        {"$G", "$G"},
        {"$1 ", "$1 "},
        {"00x1", "00x1"},
        {"$$1", "$$1"},
        {"12 \0 5"s, "12 "},
        {"\0" "5"s, ""},
    };
    for (const auto& [text, quoted] : invalid)
        EXPECT_EQ(MessageOf([&] { StrToInt(text); }), "'" + quoted + "' is not a valid integer value")
            << text;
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

TEST(TextFile, OpeningFailsWithTheMessageOfItsCause) {
    TempWorld world;
    world.Write("plain", "x");
    world.Write("graphic/other.bmp", "x");
    ASSERT_EQ(::mkdir("Folder.db", 0755), 0);
    ASSERT_EQ(::mkfifo("Pipe.db", 0644), 0);  // would block an open that waits for a writer
    const std::pair<const char*, const char*> cases[] = {
        {"Item.db", "File not found"},
        {"graphic/missing.db", "File not found"},
        {"GRAPHIC\\missing.db", "File not found"},  // the directory is found regardless of case
        {"nodir/Item.db", "Invalid filename"},
        {"nodir\\Item.db", "Invalid filename"},
        {"no/dir/Item.db", "Invalid filename"},
        {"plain/Item.db", "Invalid filename"},
        {"Folder.db", "File access denied"},
        {"Pipe.db", "File access denied"},
    };
    for (const auto& [name, message] : cases)
        EXPECT_EQ(MessageOf([&] { TTextFile file(name); }), message) << name;
}

TEST(TextFile, UnreadableFileIsAccessDenied) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempWorld world;
    world.Write("Item.db", "x");
    ASSERT_EQ(::chmod("Item.db", 0), 0);
    for (const char* name : {"Item.db", "ITEM.DB"})  // also when found regardless of case
        EXPECT_EQ(MessageOf([&] { TTextFile file(name); }), "File access denied") << name;
}

TEST(TextFile, ReadsAFileByName) {
    TempWorld world;
    world.Write("Item.db", "one\r\ntwo\x1A" "three");
    TTextFile file("Item.db");
    EXPECT_EQ(ReadAll(file), (std::vector<std::string>{"one", "two"}));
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
