// Files: reading a whole file, also when reads come in pieces, and a picture's file only as far
// as the picture reaches; the classic error messages; names found beyond their exact form; and
// what one bad name or file can cost a frame.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/bmp_builder.h"
#include "testing/headless_game.h"
#include "testing/in_child_process.h"
#include "testing/message_of.h"
#include "testing/temp_world.h"
#include "toolkit/files/files.h"
#include "toolkit/files/names.h"
#include "toolkit/files/textfile.h"
#include "toolkit/pictures/bmp.h"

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
        {ENOENT, "File not found"},         {ENOTDIR, "Invalid filename"},
        {ENAMETOOLONG, "Invalid filename"}, {EMFILE, "Too many open files"},
        {ENFILE, "Too many open files"},    {EACCES, "File access denied"},
        {EISDIR, "File access denied"},     {EIO, "I/O error 5"},
        {ENOSPC, "I/O error 28"},
    };
    for (const auto& [error, message] : cases) EXPECT_EQ(FileErrorMessage(error), message) << error;
}

// Each file holds its own path, so what is read shows which file was taken.
TEST(FileNames, AreMatchedRegardlessOfCaseWhenNoExactOneExists) {
    TempWorld world;
    for (const char* path : {"graphic/knight.bmp", "graphic/Grass.bmp", "graphic/grass.bmp", "Item.db", "item.DB",
                             "Tiles/Deep/Water.BMP", "World.MAP"})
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
        toolkit::TTextFile file(name);
        EXPECT_EQ(file.ReadLine(), path) << name;
    }
    // Nothing matches: the name comes back with slashes, and the file is not found.
    EXPECT_EQ(ResolvePath("graphic\\knight.bm"), "graphic/knight.bm");
    EXPECT_EQ(MessageOf([] { toolkit::TTextFile file("graphic\\knight.bm"); }), "File not found");
}

// Gives at most 7 bytes a read, as FUSE with direct I/O or a network file system may.
ssize_t ReadInPieces(int fd, void* data, std::size_t size, off_t offset) {
    return ::pread(fd, data, std::min<std::size_t>(size, 7), offset);
}

// Gives at most a page a read, as a device does when a signal or a read that must not wait
// cuts it short.
ssize_t ReadAPage(int fd, void* data, std::size_t size, off_t offset) {
    return ::pread(fd, data, std::min<std::size_t>(size, 4096), offset);
}

// Gives the first 10 bytes, then fails.
ssize_t FailAfterTenBytes(int fd, void* data, std::size_t size, off_t offset) {
    if (offset >= 10) {
        errno = EIO;
        return -1;
    }
    return ::pread(fd, data, std::min<std::size_t>(size, std::size_t(10 - offset)), offset);
}

std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t(i * 7 + i / 251);  // no period of a buffer's size
    return bytes;
}

// Reads the file through readAt; the bytes read, or the error as a failure.
struct Read {
    int error = 0;
    std::vector<std::uint8_t> bytes;
};
Read ReadThrough(const char* name, ReadAt readAt, ReadLimit limit = nullptr) {
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << name;
    std::vector<std::uint8_t> buffer;
    std::size_t length = 0;
    Read read;
    read.error = ReadOpenFile(fd, readAt, buffer, length, limit);
    ::close(fd);
    read.bytes.assign(buffer.begin(), buffer.begin() + std::ptrdiff_t(length));
    return read;
}

TEST(ReadFile, ReadsOnPastShortReadsUntilAReadGivesNothing) {
    TempWorld world;
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{100}, kInitialReadSize - 1, kInitialReadSize,
          kInitialReadSize + 1, 5 * kInitialReadSize / 2}) {
        world.Write("file", Pattern(size));
        const Read read = ReadThrough("file", ReadInPieces);
        EXPECT_EQ(read.error, 0) << size;
        EXPECT_EQ(read.bytes, Pattern(size)) << size;
    }
    world.Write("file", Pattern(100));
    EXPECT_EQ(ReadThrough("file", FailAfterTenBytes).error, EIO);
}

// A 64 x 64 24-bit picture uses 54 + 64 * 64 * 3 bytes; what follows is never read, and
// what falls short of that is read whole, in pieces or not.
TEST(ReadFile, StopsAtThePartOfAPictureItsHeadersSayItCanUse) {
    TempWorld world;
    const std::vector<std::uint8_t> picture = SolidBmp24(64, 64, 0x102030);
    ASSERT_EQ(picture.size(), 12342u);
    std::vector<std::uint8_t> padded = picture;
    padded.resize(picture.size() + 3 * kInitialReadSize, 0xAB);
    const std::vector<std::uint8_t> cut(picture.begin(), picture.begin() + 5000);
    const struct {
        const char* name;
        std::vector<std::uint8_t> file, read;
    } cases[] = {
        {"exact.bmp", picture, picture},
        {"padded.bmp", padded, picture},
        {"cut.bmp", cut, cut},
        {"notabmp.bmp", Pattern(kInitialReadSize * 3), Pattern(14 + 124)},  // the headers refuse it
    };
    for (const auto& c : cases) {
        world.Write(c.name, c.file);
        EXPECT_EQ(ReadThrough(c.name, ReadInPieces, BmpBytesUsed).bytes, c.read) << c.name;
        EXPECT_EQ(ReadThrough(c.name, ReadAPage, BmpBytesUsed).bytes, c.read) << c.name;
        std::vector<std::uint8_t> buffer;
        std::size_t length = 0;
        ASSERT_EQ(ReadFile(c.name, buffer, length, BmpBytesUsed), 0) << c.name;
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + std::ptrdiff_t(length)), c.read) << c.name;
        EXPECT_EQ(buffer.size(), kInitialReadSize) << c.name;  // nothing grew
    }
    // The limit makes no device a file.
    std::vector<std::uint8_t> buffer;
    std::size_t length = 0;
    EXPECT_EQ(ReadFile("/dev/zero", buffer, length, BmpBytesUsed), EACCES);
    EXPECT_EQ(ReadFile("/dev/null", buffer, length, BmpBytesUsed), EACCES);
    // Nor do reads cut short.
    EXPECT_EQ(ReadThrough("/dev/zero", ReadAPage, BmpBytesUsed).error, EACCES);
    EXPECT_EQ(ReadThrough("/dev/zero", ReadAPage).error, EACCES);
}

// Name, directory entry, how the entry matches. Names with bytes 0x80 and above are
// Windows-1252 where they are not valid UTF-8.
TEST(FileNames, MatchExactlyOrInAsciiOrLatinCaseWhetherUtf8OrWindows1252) {
    const struct {
        const char* name;
        const char* entry;
        NameMatch match;
    } cases[] = {
        {"grass.bmp", "grass.bmp", kExactName},
        {"GRASS.BMP", "grass.bmp", kAsciiCase},
        {"Grass.bmp", "grasS.BMP", kAsciiCase},
        {"ZOO.BMP", "zoo.bmp", kAsciiCase},  // the ends of A to Z
        {"ANT.BMP", "ant.bmp", kAsciiCase},
        {"\xc5ZZ.BMP", "\xc3\xa5zz.bmp", kLatinCase},  // ÅZZ, åzz
        {"stenar_sm\xe5.bmp", "stenar_sm\xe5.bmp", kExactName},
        {"STENAR_SM\xc3\x85.BMP", "stenar_sm\xc3\xa5.bmp", kLatinCase},  // SMÅ and små, UTF-8
        {"stenar_sm\xe5.bmp", "stenar_sm\xc3\xa5.bmp", kLatinCase},      // written on Windows
        {"STENAR_SM\xc5.BMP", "stenar_sm\xc3\xa5.bmp", kLatinCase},      // and in capitals
        {"stenar_sm\xc3\xa5.bmp", "stenar_sm\xe5.bmp", kLatinCase},      // the file's name is Windows-1252
        {"STENAR_SM\xc5.BMP", "stenar_sm\xe5.bmp", kLatinCase},          // both are
        {"\xc9t\xc9.bmp", "\xc3\xa9t\xc3\xa9.bmp", kLatinCase},          // ÉtÉ, été
        {"\xc0\xc6\xc7\xd0\xd1\xd8\xde.bmp", "\xc3\xa0\xc3\xa6\xc3\xa7\xc3\xb0\xc3\xb1\xc3\xb8\xc3\xbe.bmp",
         kLatinCase},                                                                  // À Æ Ç Ð Ñ Ø Þ
        {"\x8a\x8c\x8e\x9f.bmp", "\xc5\xa1\xc5\x93\xc5\xbe\xc3\xbf.bmp", kLatinCase},  // Š Œ Ž Ÿ
        {"\xc5\xa0\xc5\x92\xc5\xbd\xc5\xb8.bmp", "\x9a\x9c\x9e\xff.bmp", kLatinCase},  // and back
        {"sm\xc3\xa5.bmp", "sm\xc3\x83\xc2\xa5.bmp", kAsWindows1252},  // UTF-8 bytes meant as Windows-1252
        {"\xc0\xaf.bmp", "\xc3\xa0\xc2\xaf.bmp", kLatinCase},          // an overlong form is no UTF-8
        {"\xd7.bmp", "\xf7.bmp", kNoMatch},                            // × and ÷ are no letters
        {"\xdf.bmp", "ss.bmp", kNoMatch},                              // ß is not SS: simple folding only
        {"sm\xe5.bmp", "sma.bmp", kNoMatch},                           // accents count
        {"sm\xe5.bmp", "sm\xe4.bmp", kNoMatch},
        {"GRASS.BMP", "grass.bmp ", kNoMatch},
        {"\xb5.bmp", "\xce\xbc.bmp", kNoMatch},  // the micro sign is no Latin letter
    };
    for (const auto& c : cases) EXPECT_EQ(NameMatcher(c.name).Match(c.entry), c.match) << c.name << " / " << c.entry;
}

// Each file holds its own path, so what is read shows which file was taken: right after the
// files are written, when their folders are passed over, and once the folders stood unchanged
// long enough to be indexed.
TEST(FileNames, TheBestMatchInEachDirectoryIsTaken) {
    TempWorld world;
    for (const char* path :
         {"graphic/stenar_sm\xc3\xa5.bmp", "graphic/STENAR_SM\xc3\x85.BMP", "graphic/\xc3\xa9t\xc3\xa9.bmp",
          "graphic/gr\xc3\x83\xc2\xb6n.bmp", "\xc3\x96ver/Sj\xc3\xb6/vatten.bmp"})
        world.Write(path, path);
    const std::pair<const char*, const char*> cases[] = {
        {"graphic\\STENAR_SM\xc3\x85.BMP", "graphic/STENAR_SM\xc3\x85.BMP"},  // the exact name first
        {"graphic\\Stenar_sm\xc3\xa5.bmp", "graphic/stenar_sm\xc3\xa5.bmp"},  // then ASCII case
        {"graphic\\stenar_sm\xe5.bmp", "graphic/STENAR_SM\xc3\x85.BMP"},      // of equals the first in byte order
        {"GRAPHIC\\\xc9T\xc9.BMP", "graphic/\xc3\xa9t\xc3\xa9.bmp"},
        {"graphic\\GR\xc3\xb6N.bmp", "graphic/gr\xc3\x83\xc2\xb6n.bmp"},       // its UTF-8 read as Windows-1252
        {"\xf6ver\\SJ\xd6\\VATTEN.BMP", "\xc3\x96ver/Sj\xc3\xb6/vatten.bmp"},  // directories too
    };
    for (const char* when : {"just written", "indexed"}) {
        if (when == std::string("indexed")) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (const auto& [name, path] : cases) {
            EXPECT_EQ(ResolvePath(name), path) << name << ", " << when;
            toolkit::TTextFile file(name);
            EXPECT_EQ(file.ReadLine(), path) << name << ", " << when;
        }
    }
}

// A world of one entry in every cell, and the frame it gives compared with a frame whose
// cells name their picture otherwise.
struct CostTest : ::testing::Test, HeadlessGame {
    void SetUp() override {
        world.Write("Item.db", CrLf({"Grass", "", "grass1.bmp", "0", "", ""}));
        std::string map;
        for (int r = 0; r < kMapSize; ++r) map += "000 000 000 000 000 000 000 000 000 000 000\r\n";
        world.Write("World.map", map);
        world.Write("graphic/grass1.bmp",
                    MakeBmp24(64, 64, [](int x, int y) { return std::uint32_t(x * 0x040000 + y * 4); }));
        world.Write("graphic/knight.bmp", SolidBmp24(64, 64, 0xFF00FF));
        Start();
        ASSERT_TRUE(system.boxes.empty()) << system.boxes[0].text;
    }

    std::vector<std::uint32_t> Frame() {
        Form1->DrawMap(0, 0);
        EXPECT_TRUE(system.boxes.empty()) << system.boxes[0].text;
        const toolkit::TPixels pixels = Form1->Buffer->Pixels();
        return {pixels.Data, pixels.Data + std::size_t(pixels.Width) * std::size_t(pixels.Height)};
    }

    void Name(int columns, const std::string& name) {
        for (int column = 0; column < columns; ++column)
            for (auto& cell : Form1->Map[column]) cell.Pictures[0] = name;
    }

    // The frame with the cells in columns [0, columns) naming name is the frame they give
    // naming reference, and takes at most the time and memory given.
    void ExpectSameFrameWithin(const std::string& reference, const std::string& name, int columns, double seconds,
                               long bytes) {
        Name(columns, reference);
        const std::vector<std::uint32_t> before = Frame();
        Name(columns, name);
        const long peak = PeakResidentBytes();
        const auto start = std::chrono::steady_clock::now();
        const std::vector<std::uint32_t> after = Frame();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(after == before) << name.substr(0, 40);
        EXPECT_LT(took.count(), seconds) << name.substr(0, 40);
        EXPECT_LT(PeakResidentBytes() - peak, bytes) << name.substr(0, 40);
    }
};

// 4,010 characters: "./" 2,000 times and a name found only regardless of case, in every cell.
TEST_F(CostTest, ALongNameFoundRegardlessOfCaseCostsWhatItsLengthDoes) {
    std::string name;
    for (int i = 0; i < 2000; ++i) name += "./";
    ExpectSameFrameWithin("grass1.bmp", name + "GRASS1.BMP", kMapSize, 2.0, 64L << 20);
}

// Pictures padded to 1 GiB, in sparse files the test makes, in the cells of two columns: a
// plain one and an RLE one, whose end the reader cannot know before walking its codes.
TEST_F(CostTest, APicturePaddedToAGibibyteCostsWhatItsPictureCosts) {
    const std::filesystem::path graphic = world.Path() / "graphic";
    std::filesystem::copy_file(QUARNBY_TEST_DATA "/bmpsuite/g/pal8rle.bmp", graphic / "pal8rle.bmp");
    for (const char* name : {"grass1.bmp", "pal8rle.bmp"}) {
        const std::string padded = std::string("padded-") + name;
        std::filesystem::copy_file(graphic / name, graphic / padded);
        std::filesystem::resize_file(graphic / padded, std::uintmax_t{1} << 30);
        ExpectSameFrameWithin(name, padded, 2, 2.0, 64L << 20);
    }
}

// Writes count empty files named other-N.bmp into folder.
void WriteOtherFiles(const std::filesystem::path& folder, int count) {
    for (int i = 0; i < count; ++i) {
        const int fd = ::open((folder / ("other-" + std::to_string(i) + ".bmp")).c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
}

// 100,000 other files beside the picture, which every cell names in upper case: the folder
// is listed once, not once a cell, for frame after frame.
TEST_F(CostTest, ANameFoundRegardlessOfCaseInAHugeFolderCostsALookUp) {
    WriteOtherFiles(world.Path() / "graphic", 100'000);
    // In a process of its own, whose index of the folder goes with it.
    const ChildOutcome run = RunInChildProcess([&] {
        Name(kMapSize, "grass1.bmp");
        const std::vector<std::uint32_t> exact = Frame();
        Name(kMapSize, "GRASS1.BMP");
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < 10; ++frame)
            if (Frame() != exact) return 1;
        // A pass over the folder for every cell takes seconds a frame.
        return std::chrono::steady_clock::now() - start < std::chrono::seconds(5) ? 0 : 2;
    });
    EXPECT_EQ(run.code, 0) << "1: another frame, 2: ten frames took 5 s or more";
}

// What a name found regardless of case gives changes with the folder at once: after the
// folder stood unchanged for a while (its index trusted until the change), and right after
// the change before (the folder listed within the same tick of the clock).
TEST(FileNames, AFolderChangedShowsAtTheNextLookUp) {
    TempWorld world;
    world.Write("graphic/grass.bmp", "grass");
    WriteOtherFiles(world.Path() / "graphic", 100);
    const auto rename = [](const char* from, const char* to) { return [=] { ASSERT_EQ(::rename(from, to), 0); }; };
    const struct {
        const char* change;
        bool settled;
        std::function<void()> make;
        std::string found;
    } steps[] = {
        {"as it is", true, [] {}, "graphic/grass.bmp"},
        {"renamed", true, rename("graphic/grass.bmp", "graphic/Grass.bmp"), "graphic/Grass.bmp"},
        {"a better match added", false, [&] { world.Write("graphic/GRASS.BMP", "exact"); }, "graphic/GRASS.BMP"},
        {"the better match removed", true, [&] { world.Remove("graphic/GRASS.BMP"); }, "graphic/Grass.bmp"},
        {"removed", false, [&] { world.Remove("graphic/Grass.bmp"); }, "GRAPHIC/GRASS.BMP"},
        {"added again", true, [&] { world.Write("graphic/gRaSs.bmp", "again"); }, "graphic/gRaSs.bmp"},
        {"renamed again", false, rename("graphic/gRaSs.bmp", "graphic/grasS.bmp"), "graphic/grasS.bmp"},
        {"its folder renamed", true, rename("graphic", "Graphic"), "Graphic/grasS.bmp"},
    };
    for (const auto& step : steps) {
        if (step.settled) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ResolvePath("GRAPHIC\\GRASS.BMP");  // the folder as it was, listed
        step.make();
        EXPECT_EQ(ResolvePath("GRAPHIC\\GRASS.BMP"), step.found) << step.change;
    }
}

// The stamps of a file system whose clock ticks coarsely: every folder's change and
// modification times stay at frozenAt, as changes within one tick leave them.
timespec frozenAt{};
int StatWithFrozenTimes(int dir, struct stat* st) {
    const int result = dir == AT_FDCWD ? ::stat(".", st) : ::fstat(dir, st);
    st->st_ctim = st->st_mtim = frozenAt;
    return result;
}

// A folder whose stamps say it changed less than a tick ago may change again without
// stamping another time, so it is listed at every look-up until the tick is past: a rename
// within the tick shows at the next look-up.
TEST(FileNames, AFolderChangedWithinTheClockTickIsListedAtEveryLookUp) {
    TempWorld world;
    world.Write("graphic/grass.bmp", "grass");
    WriteOtherFiles(world.Path() / "graphic", 100);
    struct Frozen {
        Frozen() : real(SetFolderStat(StatWithFrozenTimes)) {}
        ~Frozen() { SetFolderStat(real); }
        FolderStat real;
    } frozen;
    // The look-ups must come well within the tick of the stamps, 100 ms; a machine that stalls
    // longer between them tries again.
    bool within = false;
    for (int attempt = 0; attempt < 5 && !within; ++attempt) {
        ::clock_gettime(CLOCK_REALTIME, &frozenAt);
        const auto start = std::chrono::steady_clock::now();
        const std::string before = ResolvePath("GRAPHIC\\GRASS.BMP");  // the folder as it was, listed
        ASSERT_EQ(::rename("graphic/grass.bmp", "graphic/Grass.bmp"), 0);
        const std::string after = ResolvePath("GRAPHIC\\GRASS.BMP");
        ASSERT_EQ(::rename("graphic/Grass.bmp", "graphic/grass.bmp"), 0);
        within = std::chrono::steady_clock::now() - start < std::chrono::milliseconds(50);
        if (!within) continue;
        EXPECT_EQ(before, "graphic/grass.bmp");
        EXPECT_EQ(after, "graphic/Grass.bmp");
    }
    EXPECT_TRUE(within) << "no attempt's look-ups came within 50 ms";
}

// Another program renames a picture, or its folder, to another letter case and back about
// 10,000 times a second, so that one of its names always exists: a look-up by a third name,
// on its own or to read the file, always finds it. A name that matches nothing still fails
// at once.
TEST(FileNames, ANameRenamedToAnotherCaseMeanwhileIsAlwaysFound) {
    const struct {
        const char* renamed;
        const char* from;
        const char* to;
    } cases[] = {
        {"the file", "graphic/tile.bmp", "graphic/TILE.BMP"},
        {"its folder", "graphic", "GRAPHIC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.renamed);
        TempWorld world;
        world.Write("graphic/tile.bmp", "tile");
        const pid_t renamer = ::fork();
        if (renamer == 0)
            for (const timespec gap{0, 100'000};; ::nanosleep(&gap, nullptr))
                if (::rename(c.from, c.to) != 0 || ::nanosleep(&gap, nullptr) != 0 || ::rename(c.to, c.from) != 0)
                    ::_exit(1);
        ASSERT_GT(renamer, 0);
        int opensFailed = 0, readsFailed = 0;
        std::vector<std::uint8_t> bytes;
        std::size_t length = 0;
        for (int i = 0; i < 2000; ++i) {
            const int fd = OpenDataFile("Graphic\\Tile.BMP");
            if (fd >= 0) ::close(fd);
            opensFailed += fd < 0;
            readsFailed += ReadFile("Graphic\\Tile.BMP", bytes, length) != 0 || length != 4;
        }
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(OpenDataFile("Graphic\\Tiles.BMP"), -1);
        EXPECT_EQ(errno, ENOENT);
        const auto missingTook = std::chrono::steady_clock::now() - start;
        ::kill(renamer, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(renamer, &status, 0), renamer);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the renamer stopped on its own: a rename failed";
        EXPECT_EQ(opensFailed, 0);
        EXPECT_EQ(readsFailed, 0);
        EXPECT_LT(missingTook, std::chrono::seconds(1));
    }
}

}  // namespace
