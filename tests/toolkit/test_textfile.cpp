// Data files read as text: the line rules and opening failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing/in_child_process.h"
#include "testing/message_of.h"
#include "testing/temp_world.h"
#include "toolkit/files/textfile.h"

using namespace test_support;

namespace {

using namespace std::string_literals;

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Every line read while the file is not at its end.
std::vector<std::string> ReadAll(toolkit::TTextFile& file) {
    std::vector<std::string> lines;
    while (!file.Eof()) lines.push_back(file.ReadLine());
    return lines;
}

// Each case from bytes in memory and from a file, which is read 64 KiB at a time.
TEST(TextFile, FollowsTheLineRules) {
    const std::string longLine(100000, 'x');
    const std::string toTheReadEnd(64 * 1024 - 1, 'x');  // its CR the last byte of the first read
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
        {"Ctrl-Z ends the file inside a line",
         "ab\x1A"
         "cd\r\nef",
         {"ab"}},
        {"Ctrl-Z at a line's start",
         "ab\r\n\x1A"
         "cd",
         {"ab"}},
        {"Ctrl-Z right after CR stops before the LF", "ab\r\x1A\ncd", {"ab"}},
        {"bytes as they stand", "\0\xFF\xE9\t \x7F\r\n"s, {"\0\xFF\xE9\t \x7F"s}},
        {"a long line", longLine + "\r\nz", {longLine, "z"}},
        {"CR LF split between two reads", toTheReadEnd + "\r\nz", {toTheReadEnd, "z"}},
    };
    TempWorld world;
    for (const auto& c : cases) {
        world.Write("Item.db", c.bytes);
        toolkit::TTextFile given(Bytes(c.bytes)), read("Item.db");
        for (toolkit::TTextFile* file : {&given, &read}) {
            const char* from = file == &given ? " (bytes given)" : " (file read)";
            EXPECT_EQ(ReadAll(*file), c.lines) << c.rule << from;
            // At the end, and a Ctrl-Z is never passed over: reading goes on giving "".
            EXPECT_EQ(file->ReadLine(), "") << c.rule << from;
            EXPECT_EQ(file->ReadLine(), "") << c.rule << from;
            EXPECT_TRUE(file->Eof()) << c.rule << from;
        }
    }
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
        EXPECT_EQ(MessageOf([&name = name] { toolkit::TTextFile file(name); }), message) << name;
}

TEST(TextFile, UnreadableFileIsAccessDenied) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempWorld world;
    world.Write("Item.db", "x");
    ASSERT_EQ(::chmod("Item.db", 0), 0);
    for (const char* name : {"Item.db", "ITEM.DB"})  // also when found regardless of case
        EXPECT_EQ(MessageOf([&] { toolkit::TTextFile file(name); }), "File access denied") << name;
}

TEST(TextFile, ReadsAFileByName) {
    TempWorld world;
    world.Write("Item.db",
                "one\r\ntwo\x1A"
                "three");
    toolkit::TTextFile file("Item.db");
    EXPECT_EQ(ReadAll(file), (std::vector<std::string>{"one", "two"}));
}

// A gibibyte of NUL bytes in a line (a sparse file), read from the file a part at a time:
// the line costs what is kept of it, and the next line follows where the file holds it.
TEST(TextFile, AHugeLineCostsWhatIsKeptOfIt) {
    TempWorld world;
    constexpr std::size_t kGiB = std::size_t{1} << 30;
    world.Write("Item.db", "");
    const std::string next = "\r\nz";
    {
        const int fd = ::open("Item.db", O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, next.data(), next.size(), off_t(kGiB)), ssize_t(next.size()));
        ::close(fd);
    }
    const auto start = std::chrono::steady_clock::now();
    const ChildOutcome run = RunInChildProcess([&] {
        toolkit::TTextFile file("Item.db");
        const std::string line = file.ReadLine();
        if (line.size() != toolkit::TTextFile::kKeptLineLength) return 1;
        if (line.find_first_not_of('\0') != std::string::npos) return 2;
        if (file.Position() != kGiB + 2 || file.Eof()) return 3;
        if (file.ReadLine() != "z" || !file.Eof()) return 4;
        return 0;
    });
    EXPECT_EQ(run.code, 0) << "1: kept length, 2: kept bytes, 3: the next line's place, 4: the next line";
    EXPECT_GE(run.peakGrowth, 0);
    EXPECT_LT(run.peakGrowth, 4 * long(toolkit::TTextFile::kKeptLineLength));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

}  // namespace
