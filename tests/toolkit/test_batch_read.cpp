// Batched reading: every file's outcome the same as ReadFile's, however odd the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "testing/bmp_builder.h"
#include "testing/temp_world.h"
#include "toolkit/files/batch_read.h"
#include "toolkit/files/files.h"
#include "toolkit/pictures/bmp.h"

using namespace toolkit;  // the toolkit's helpers under test
using test_support::SolidBmp24;
using test_support::TempWorld;

namespace {

std::string Bytes(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = char(seed + i % 251);
    return bytes;
}

// What ReadFile gives for name: the errno and, when it read the file, its bytes.
struct Outcome {
    int error = 0;
    std::string bytes;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << "error " << o.error << ", " << o.bytes.size() << " bytes";
}

Outcome Synchronous(const std::string& name, ReadLimit limit) {
    std::vector<std::uint8_t> buffer;
    std::size_t length = 0;
    Outcome o;
    o.error = ReadFile(name, buffer, length, limit);
    if (o.error == 0) o.bytes.assign(buffer.begin(), buffer.begin() + std::ptrdiff_t(length));
    return o;
}

Outcome Of(const TBatchFile& file) {
    Outcome o;
    o.error = file.error;
    if (o.error == 0) o.bytes.assign(file.buffer.begin(), file.buffer.begin() + std::ptrdiff_t(file.length));
    return o;
}

// A FIFO with bytes waiting in it, kept open for writing and reading so that opening it for
// reading does not wait and what is left in it can be looked at.
class FifoWithData {
public:
    explicit FifoWithData(const std::string& name) {
        if (::mkfifo(name.c_str(), 0600) != 0) return;
        fd_ = ::open(name.c_str(), O_RDWR | O_NONBLOCK);
        if (fd_ >= 0 && ::write(fd_, "pipe bytes", 10) != 10) ::close(std::exchange(fd_, -1));
    }
    ~FifoWithData() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Ready() const { return fd_ >= 0; }
    // The bytes still waiting in the FIFO.
    std::string Left() const {
        char bytes[64];
        const ssize_t got = ::read(fd_, bytes, sizeof(bytes));
        return got > 0 ? std::string(bytes, std::size_t(got)) : std::string();
    }

private:
    int fd_ = -1;
};

TEST(BatchRead, GivesEveryAwkwardFileWhatReadFileGivesIt) {
    TempWorld world;
    world.Write("graphic/tile.bmp", Bytes(12342, 'a'));
    world.Write("Graphic/Mixed.BMP", Bytes(700, 'b'));
    world.Write("empty", std::string());
    world.Write("exact", Bytes(kInitialReadSize, 'c'));
    world.Write("exact+1", Bytes(kInitialReadSize + 1, 'd'));
    world.Write("large", Bytes(300 * 1024, 'e'));
    world.Write("locked", Bytes(100, 'f'));
    std::vector<std::uint8_t> bmp = SolidBmp24(8, 8, 0x123456);
    const std::vector<std::uint8_t> cut(bmp.begin(), bmp.begin() + 100);
    world.Write("cut.bmp", cut);  // ends inside its pixels
    bmp.resize(bmp.size() + 300, 0xEE);
    world.Write("padded.bmp", bmp);  // bytes past what the picture uses
    bmp.resize(8192, 0xEE);
    world.Write("pages.bmp", bmp);  // whole pages, as a device's read cut short gives
    world.Write("pages", Bytes(8192, 'g'));
    ::chmod("locked", 0);
    std::filesystem::create_directory(world.Path() / "folder");
    FifoWithData fifo("pipe");
    ASSERT_TRUE(fifo.Ready());

    std::vector<std::string> names = {
        "graphic\\tile.bmp",  // "\" separates directories
        "graphic/tile.bmp",
        "GRAPHIC\\TILE.bmp",   // matched regardless of case
        "graphic\\mixed.bmp",  // a directory and a file whose names differ in case
        "missing.bmp",
        "nowhere\\tile.bmp",  // a missing directory
        "folder",
        "graphic\\",  // an empty picture name: the directory
        "pipe",
        "/dev/zero",
        "/dev/null",
        "/dev/ptmx",  // a terminal: a read of it would wait for ever
        "empty",
        "exact",
        "exact+1",
        "large",
        std::string(5000, 'n'),  // too long for a path
        "cut.bmp",
        "padded.bmp",
        "pages.bmp",
        "pages",
        "locked",  // unreadable, unless the test runs as root
    };
    TBatchReader reader;
    // Without a limit and with the one pictures are read with: whole files, or no further
    // than a picture's headers say it can use.
    for (const ReadLimit limit : {ReadLimit{}, ReadLimit{BmpBytesUsed}}) {
        std::vector<Outcome> expected;
        for (const std::string& name : names) expected.push_back(Synchronous(name, limit));
        if (::geteuid() != 0) {
            EXPECT_EQ(expected.back().error, EACCES);
        }
        std::vector<TBatchFile> files(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) files[i].name = names[i];
        // Twice: the second time the buffers have grown to what the first time needed.
        for (int round = 0; round < 2; ++round) {
            reader.Read(files, limit);
            for (std::size_t i = 0; i < names.size(); ++i) {
                EXPECT_EQ(Of(files[i]), expected[i])
                    << names[i].substr(0, 40) << ", round " << round << (limit ? ", limited" : "");
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(files[i].buffer.data()) % 64, 0u) << names[i].substr(0, 40);
            }
        }
    }
    EXPECT_EQ(fifo.Left(), "pipe bytes") << "a read took the FIFO's bytes";
    ::chmod("locked", 0600);
}

TEST(BatchRead, BatchesLargerThanOneSubmissionAndFilesChangedBetweenThem) {
    TempWorld world;
    const std::size_t count = TBatchReader::kBatchFiles * 2 + 5;
    std::vector<TBatchFile> files(count);
    for (std::size_t i = 0; i < count; ++i) {
        files[i].name = "f" + std::to_string(i);
        world.Write(files[i].name, Bytes(100 + i, char(i)));
    }
    TBatchReader reader;
    reader.Read(files);
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(Of(files[i]), (Outcome{0, Bytes(100 + i, char(i))})) << files[i].name;

    // Rewritten in place, replaced by a rename, removed: the next batch reads what is there.
    {
        std::FILE* f = std::fopen("f0", "r+b");
        ASSERT_NE(f, nullptr);
        std::fputs("new", f);
        std::fclose(f);
    }
    world.Write("replacement", std::string("renamed"));
    std::filesystem::rename("replacement", "f1");
    world.Remove("f2");
    reader.Read(files);
    EXPECT_EQ(Of(files[0]).bytes.substr(0, 3), "new");
    EXPECT_EQ(Of(files[1]), (Outcome{0, "renamed"}));
    EXPECT_EQ(Of(files[2]), (Outcome{ENOENT, {}}));
}

// A picture that reached its limit last time is read without looking for its end; cut short
// since, it must still come whole, and one that needed the end looked for gets it again.
TEST(BatchRead, APictureCutOrGrownBetweenBatchesIsReadWhole) {
    TempWorld world;
    const std::vector<std::uint8_t> whole = SolidBmp24(16, 16, 0x00FF00);
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + 300);
    world.Write("a.bmp", whole);
    world.Write("b.bmp", cut);
    TBatchReader reader;
    std::vector<TBatchFile> files(2);
    files[0].name = "a.bmp";
    files[1].name = "b.bmp";
    const auto expect = [&](const std::string& a, const std::string& b) {
        reader.Read(files, BmpBytesUsed);
        EXPECT_EQ(Of(files[0]), (Outcome{0, a}));
        EXPECT_EQ(Of(files[1]), (Outcome{0, b}));
    };
    const std::string wholeText(whole.begin(), whole.end()), cutText(cut.begin(), cut.end());
    expect(wholeText, cutText);
    expect(wholeText, cutText);
    world.Write("a.bmp", cut);
    world.Write("b.bmp", whole);
    expect(cutText, wholeText);
    expect(cutText, wholeText);
}

// A picture's buffer grows to what its headers say it uses and a page more, an odd size: a read
// that fills it cannot tell a file from a device that never ends, so ReadFile tells them apart.
TEST(BatchRead, AReadThatFillsItsBufferIsNoFilesEnd) {
    TempWorld world;
    std::vector<std::uint8_t> picture = SolidBmp24(120, 100, 0x00FF00);  // 36054 bytes
    const std::string pictureText(picture.begin(), picture.end());
    picture.resize(picture.size() + 3 * 4096, 0xEE);
    world.Write("tile.bmp", picture);
    TBatchReader reader;
    if (!reader.Batched()) GTEST_SKIP() << "io_uring is not available here";
    std::vector<TBatchFile> files(1);
    files[0].name = "tile.bmp";
    for (int round = 0; round < 2; ++round) {
        reader.Read(files, BmpBytesUsed);
        EXPECT_EQ(Of(files[0]), (Outcome{0, pictureText})) << "round " << round;
    }
    world.Remove("tile.bmp");
    ASSERT_EQ(::symlink("/dev/zero", "tile.bmp"), 0);
    reader.Read(files, BmpBytesUsed);
    EXPECT_EQ(Of(files[0]), (Outcome{EACCES, {}})) << "a device taken for a file";
}

// A part asked for is the file's head and then the bytes of its range that the file holds;
// whatever else comes out (a file shorter than the head, an error) is ReadFile's outcome. So
// on every way of reading: through io_uring, also where its reads end at each page of the
// file as a file system's short reads may, and each file on its own.
TEST(BatchRead, APartOfAFileIsItsHeadAndTheRangeItHolds) {
    TempWorld world;
    const std::vector<std::uint8_t> large = SolidBmp24(200, 170, 0x345678);  // 102054 bytes
    const std::string largeText(large.begin(), large.end());
    world.Write("large.bmp", large);
    world.Write("small.bmp", SolidBmp24(64, 64, 0x345678));
    world.Write("short.bmp", std::vector<std::uint8_t>(large.begin(), large.begin() + 30));
    TBatchReader reader, inPages(4096);
    struct Case {
        const char* name;
        std::size_t head, rangeOffset, rangeLength;
        bool whole;
        std::string bytes;  // when not whole
    };
    const std::size_t size = large.size();
    const Case cases[] = {
        {"large.bmp", kInitialReadSize, 0, 0, false, largeText.substr(0, kInitialReadSize)},
        {"large.bmp", 54, 654, 3000, false, largeText.substr(0, 54) + largeText.substr(654, 3000)},
        {"large.bmp", 54, 3000, 3000, false, largeText.substr(0, 54) + largeText.substr(3000, 3000)},  // over a page
        {"large.bmp", 54, size - 100, 1000, false, largeText.substr(0, 54) + largeText.substr(size - 100)},
        {"large.bmp", 54, size + 10, 1000, false, largeText.substr(0, 54)},
        // Head and range together outgrow the first buffer, though neither does alone.
        {"large.bmp", 20000, 50000, 20000, false, largeText.substr(0, 20000) + largeText.substr(50000, 20000)},
        {"small.bmp", kInitialReadSize, 0, 0, true, {}},
        {"short.bmp", 54, 654, 3000, true, {}},
        {"short.bmp", kInitialReadSize, 0, 0, true, {}},
        {"missing.bmp", 54, 654, 3000, true, {}},
    };
    const struct {
        const char* label;
        TBatchReader* reader;  // none: each file on its own
    } ways[] = {{"batched", &reader}, {"batched in pages", &inPages}, {"on its own", nullptr}};
    for (const auto& way : ways) {
        if (way.reader && !way.reader->Batched()) continue;  // io_uring is not available here
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(way.label) + ": " + c.name + " from " + std::to_string(c.rangeOffset));
            std::vector<TBatchFile> files(1);
            files[0].name = c.name;
            files[0].head = c.head;
            files[0].rangeOffset = c.rangeOffset;
            files[0].rangeLength = c.rangeLength;
            if (way.reader)
                way.reader->Read(files, BmpBytesUsed);
            else
                ReadEachOnItsOwn(files, BmpBytesUsed);
            EXPECT_EQ(files[0].whole, c.whole);
            if (c.whole) {
                EXPECT_EQ(Of(files[0]), Synchronous(c.name, BmpBytesUsed));
            } else {
                EXPECT_EQ(Of(files[0]), (Outcome{0, c.bytes}));
                EXPECT_EQ(files[0].rangeRead, c.bytes.size() - c.head);
            }
        }
    }
}

// The rows of a picture read as its head and a range, through io_uring whose reads end at
// each page of the file as a file system's short reads may, draw whole: the range is read on
// past every short read.
TEST(BatchRead, RowsReadThroughShortReadsDrawWhole) {
    TBatchReader inPages(4096);
    if (!inPages.Batched()) GTEST_SKIP() << "io_uring is not available here";
    TempWorld world;
    const auto colour = [](int x, int y) { return std::uint32_t(0x10000 * x + y + 1); };
    const std::vector<std::uint8_t> bmp = test_support::MakeBmp24(200, 170, colour);
    world.Write("tile.bmp", bmp);
    const auto rows = BmpPlainRows(bmp);
    ASSERT_TRUE(rows);
    constexpr int kTop = 0, kBottom = 85;  // the last rows of the file
    const auto [from, to] = rows->FileBytes(kTop, kBottom);
    std::vector<TBatchFile> files(1);
    files[0].name = "tile.bmp";
    files[0].head = rows->pixelOffset;
    files[0].rangeOffset = from;
    files[0].rangeLength = to - from;
    inPages.Read(files, BmpBytesUsed);
    ASSERT_EQ(files[0].error, 0);
    ASSERT_EQ(files[0].rangeRead, to - from);
    TBmpPicture picture;
    std::swap(files[0].buffer, picture.StartLoad());
    picture.Load(files[0].length, from - rows->pixelOffset);
    std::vector<std::uint32_t> pixels(std::size_t(200 * (kBottom - kTop)));
    ASSERT_TRUE(picture.DecodeInto(0, kTop, 200, kBottom, pixels.data(), 200));
    int differ = 0;
    for (int y = kTop; y < kBottom; ++y)
        for (int x = 0; x < 200; ++x) differ += pixels[std::size_t((y - kTop) * 200 + x)] != colour(x, y);
    EXPECT_EQ(differ, 0);
}

// Only a value other than "" and "0" forces each file on its own; unset, the ring comes up
// where the kernel offers io_uring.
TEST(BatchRead, UsesTheRingUnlessTheEnvironmentForbidsIt) {
    const char* before = std::getenv(TBatchReader::kSynchronousVariable);
    const std::string saved = before ? before : "";
    ::unsetenv(TBatchReader::kSynchronousVariable);
    const bool available = TBatchReader().Batched();
    const std::pair<const char*, bool> cases[] = {{"1", true}, {"yes", true}, {"0", false}, {"", false}};
    for (const auto& [value, forced] : cases) {
        ::setenv(TBatchReader::kSynchronousVariable, value, 1);
        EXPECT_EQ(TBatchReader().Batched(), available && !forced) << '"' << value << '"';
    }
    if (before)
        ::setenv(TBatchReader::kSynchronousVariable, saved.c_str(), 1);
    else
        ::unsetenv(TBatchReader::kSynchronousVariable);
    // Where the kernel offers io_uring the ring must come up; a CI box may refuse it.
    if (!available) GTEST_SKIP() << "io_uring is not available here";
}

}  // namespace
