// The picture store: after each change a map maker (or anything else) can make to a picture
// file or its folders, the next pass draws what reading every file draws, pixel for pixel and
// failure for failure; with real files and real inotify, and with watches refused or the file
// system outside the list that watching is trusted on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/bmp_builder.h"
#include "testing/cell_pictures.h"
#include "testing/temp_world.h"
#include "toolkit/files/exceptions.h"
#include "toolkit/files/file_watch.h"
#include "toolkit/pictures/graphics.h"
#include "toolkit/pictures/picture_store.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

constexpr int kSide = 11;  // cells a side, as the game's map
constexpr std::size_t kCells = kSide * kSide;
constexpr std::uint32_t kEarlier = 0x123456;
constexpr std::int64_t kMs = 1'000'000;

// The system with a steady clock that moves only when a test moves it, so that no file is read
// again for its turn unless the test says so; watches refused, or the file system's type
// replaced, when asked.
class ScriptedSystem final : public toolkit::TWatchSystem {
public:
    std::int64_t SteadyNs() override { return steady; }
    int AddWatch(int inotify, const char* path, std::uint32_t mask) override {
        if (refuseWatches) {
            errno = ENOSPC;  // as at fs.inotify.max_user_watches
            return -1;
        }
        return TWatchSystem::AddWatch(inotify, path, mask);
    }
    std::int64_t FileSystemType(const char* path) override {
        return fileSystem ? *fileSystem : TWatchSystem::FileSystemType(path);
    }
    std::int64_t steady = 1'000 * kMs;
    bool refuseWatches = false;
    std::optional<std::int64_t> fileSystem;
};

enum class Mode { Watched, NoWatchAllowed, FileSystemNotListed };

std::vector<std::uint8_t> Picture(int width, int height, std::uint32_t seed) {
    return MakeBmp24(width, height, [seed](int x, int y) {
        return (seed * 0x9E3779B1u ^ std::uint32_t(x * 0x010203 + y * 0x030201)) & 0xFFFFFF;
    });
}

void WriteNew(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << file;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);
}

// Writes bytes over the front of an existing file, its inode and size kept.
void Overwrite(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << file;
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    ::close(fd);
}

// One case's world: a folder of its own with a graphic folder, and the cells' names, row by
// row from the top. The picture under test, "t.bmp", lies in several cells (one whose bottom
// part a taller picture below covers, one off the target); the others show bg.bmp or tall.bmp.
struct CaseWorld {
    fs::path folder;  // relative to the test's current directory
    std::string shown = "t.bmp";
    std::vector<std::string> names;
    int version = 0;  // what the next picture written is made from
    void* mapping = nullptr;

    fs::path Graphic() const { return folder / "graphic"; }
    fs::path Shown() const { return Graphic() / "t.bmp"; }
    std::vector<std::uint8_t> Next(int width = 64, int height = 64) {
        return Picture(width, height, std::uint32_t(++version));
    }
    void Name(const std::string& picture) {
        names.assign(kCells, folder.string() + "\\graphic\\bg.bmp");
        for (const std::size_t cell : {0, 10, 12, 60, 66, 120}) names[cell] = folder.string() + "\\graphic\\" + picture;
        names[77] = folder.string() + "\\graphic\\tall.bmp";  // over the lower part of cell 66
    }
};

struct Case {
    const char* what;
    std::function<void(CaseWorld&)> setUp;               // beyond the usual files
    std::vector<std::function<void(CaseWorld&)>> steps;  // each followed by a checked pass
    std::int64_t elapseNs = 0;                           // the steady clock moves before each checked pass
};

std::vector<Case> Cases() {
    using W = CaseWorld;
    return {
        {"rewritten in place, same size, within 1 ms of its last read",
         nullptr,
         {[](W& w) { Overwrite(w.Shown(), w.Next()); }, [](W& w) { Overwrite(w.Shown(), w.Next()); }}},
        {"replaced by rename", nullptr, {[](W& w) {
             WriteNew(w.Graphic() / "t.tmp", w.Next());
             fs::rename(w.Graphic() / "t.tmp", w.Shown());
         }}},
        {"rewritten with its mtime set back (touch -r)", nullptr, {[](W& w) {
             struct stat before {};
             ASSERT_EQ(::stat(w.Shown().c_str(), &before), 0);
             Overwrite(w.Shown(), w.Next());
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, w.Shown().c_str(), times, 0), 0);
         }}},
        {"made unreadable (chmod 000)",
         nullptr,
         {[](W& w) { fs::permissions(w.Shown(), fs::perms::none); },
          [](W& w) { fs::permissions(w.Shown(), fs::perms(0644)); }}},
        {"its folder made unreadable",
         nullptr,
         {[](W& w) { fs::permissions(w.Graphic(), fs::perms::none); },
          [](W& w) { fs::permissions(w.Graphic(), fs::perms(0755)); }}},
        {"deleted, then written anew",
         nullptr,
         {[](W& w) { fs::remove(w.Shown()); }, [](W& w) { WriteNew(w.Shown(), w.Next()); }}},
        {"cut short, inside its pixels and inside its headers",
         nullptr,
         {[](W& w) { fs::resize_file(w.Shown(), 100); }, [](W& w) { fs::resize_file(w.Shown(), 20); }}},
        {"grown and shrunk, uncovering and covering other cells",
         nullptr,
         {[](W& w) { WriteNew(w.Shown(), w.Next(64, 150)); }, [](W& w) { WriteNew(w.Shown(), w.Next(20, 10)); }}},
        {"its folder renamed and replaced by a changed copy",
         nullptr,
         {[](W& w) {
              fs::rename(w.Graphic(), w.folder / "graphic.old");
              fs::copy(w.folder / "graphic.old", w.Graphic());
              Overwrite(w.Shown(), w.Next());
          },
          [](W& w) { Overwrite(w.folder / "graphic.old" / "t.bmp", w.Next()); },
          [](W& w) { Overwrite(w.Shown(), w.Next()); }}},
        {"written through a hard link in another folder",
         [](W& w) {
             fs::create_directories(w.folder / "other");
             fs::create_hard_link(w.Shown(), w.folder / "other" / "link.bmp");
         },
         {[](W& w) { Overwrite(w.folder / "other" / "link.bmp", w.Next()); }}},
        {"a symbolic link's target written, then the link pointed elsewhere",
         [](W& w) {
             WriteNew(w.folder / "target" / "a.bmp", w.Next());
             WriteNew(w.folder / "target" / "b.bmp", w.Next());
             fs::create_symlink("../target/a.bmp", w.Graphic() / "s.bmp");
             w.Name("s.bmp");
         },
         {[](W& w) { Overwrite(w.folder / "target" / "a.bmp", w.Next()); },
          [](W& w) {
              fs::create_symlink("../target/b.bmp", w.Graphic() / "s.tmp");
              fs::rename(w.Graphic() / "s.tmp", w.Graphic() / "s.bmp");
          },
          [](W& w) { Overwrite(w.folder / "target" / "b.bmp", w.Next()); }}},
        {"a closer letter case created beside the name found by ignoring case",
         [](W& w) { w.Name("T.BMP"); },
         {[](W& w) { WriteNew(w.Graphic() / "T.BMP", w.Next()); }, [](W& w) { Overwrite(w.Shown(), w.Next()); },
          [](W& w) { fs::remove(w.Graphic() / "T.BMP"); }}},
        {"rewritten behind 16,500 queued events (overflow)",
         [](W& w) {
             WriteNew(w.Graphic() / "x1", {});
             WriteNew(w.Graphic() / "x2", {});
         },
         {[](W& w) {
             // Alternating names, so that the kernel merges none of the events.
             for (int i = 0; i < 16'500; ++i)
                 ASSERT_EQ(::utimensat(AT_FDCWD, (w.Graphic() / (i % 2 ? "x1" : "x2")).c_str(), nullptr, 0), 0);
             Overwrite(w.Shown(), w.Next());
         }}},
        {"written through a shared mapping, its page already dirty",
         [](W& w) {
             const int fd = ::open(w.Shown().c_str(), O_RDWR | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             w.mapping = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
             ::close(fd);
             ASSERT_NE(w.mapping, MAP_FAILED);
             static_cast<std::uint8_t*>(w.mapping)[100] ^= 0xFF;  // dirties the page
         },
         {[](W& w) { static_cast<std::uint8_t*>(w.mapping)[200] ^= 0xFF; }},
         toolkit::TFileWatch::kRefreshNs},
    };
}

// What reading every file and drawing each cell in turn leaves: the cells up to the first
// that fails; and the store's pass; each in a target of its own that keeps what earlier frames
// left, with the same mark (as the knight) put on both before each frame.
class PictureStoreTest : public ::testing::TestWithParam<Mode> {
protected:
    struct Frames {
        TBitmap drawn, expected;
        int frame = 0;
        Frames() {
            for (TBitmap* target : {&drawn, &expected}) {
                target->SetSize(640, 480);
                target->Canvas().Brush.Color = kEarlier;
                target->Canvas().FillRect({0, 0, 640, 480});
            }
        }
        void Mark() {
            ++frame;
            for (TBitmap* target : {&drawn, &expected}) {
                target->Canvas().Brush.Color = 0x010101 * std::uint32_t(frame % 200);
                target->Canvas().FillRect(
                    {(frame * 37) % 600, (frame * 53) % 440, (frame * 37) % 600 + 40, (frame * 53) % 440 + 40});
            }
        }
    };

    // One frame by the store and by reading every file, compared.
    static void ExpectTheSame(toolkit::TPictureStore& store, const CaseWorld& world, Frames& frames,
                              const std::string& what) {
        SCOPED_TRACE(what);
        frames.Mark();
        for (std::size_t cell = 0; cell < kCells; ++cell)
            store.Add(world.names[cell], CellLeft(cell), CellBottom(cell));
        const auto failure = store.Draw(frames.drawn);
        const auto failed = DrawEachInTurn(world.names, frames.expected);
        EXPECT_EQ(failure.has_value(), failed.has_value()) << (failure ? failure->message : "no failure");
        if (failure && failed) {
            EXPECT_EQ(failure->cell, *failed);
        }
        EXPECT_EQ(FirstDifference(frames.drawn, frames.expected), "");
    }

    TempWorld world;
    ScriptedSystem system;
};

TEST_P(PictureStoreTest, EachChangeShowsInTheNextFrameAsReadingEveryFileShowsIt) {
    const Mode mode = GetParam();
    system.refuseWatches = mode == Mode::NoWatchAllowed;
    if (mode == Mode::FileSystemNotListed) system.fileSystem = 0x6969;  // NFS
    std::vector<Case> cases = Cases();
    std::vector<CaseWorld> worlds(cases.size());
    for (std::size_t c = 0; c < cases.size(); ++c) {
        CaseWorld& w = worlds[c];
        w.folder = "case" + std::to_string(c);
        WriteNew(w.Graphic() / "bg.bmp", Picture(64, 64, 1000));
        WriteNew(w.Graphic() / "tall.bmp", Picture(64, 100, 2000));
        WriteNew(w.Shown(), w.Next());
        w.Name("t.bmp");
        if (cases[c].setUp) cases[c].setUp(w);
        ASSERT_FALSE(HasFatalFailure());
    }
    // Files whose times lie within two seconds of their read are read in every pass: past
    // that, the store draws from what it holds, which the changes below must not leave stale.
    std::this_thread::sleep_for(std::chrono::milliseconds(toolkit::TFileWatch::kFreshNs / kMs + 100));
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const Case& one = cases[c];
        CaseWorld& w = worlds[c];
        SCOPED_TRACE(one.what);
        toolkit::TPictureStore store(system);
        Frames frames;
        ExpectTheSame(store, w, frames, "first frame");
        ExpectTheSame(store, w, frames, "second frame");
        EXPECT_EQ(store.LastPass().fromHeld, mode == Mode::FileSystemNotListed ? 0 : kCells);
        for (std::size_t s = 0; s < one.steps.size(); ++s) {
            one.steps[s](w);
            system.steady += one.elapseNs;
            ExpectTheSame(store, w, frames, "after step " + std::to_string(s + 1));
            ExpectTheSame(store, w, frames, "the frame after");
        }
        if (w.mapping) ::munmap(w.mapping, 4096);
    }
}

INSTANTIATE_TEST_SUITE_P(Trust, PictureStoreTest,
                         ::testing::Values(Mode::Watched, Mode::NoWatchAllowed, Mode::FileSystemNotListed),
                         [](const ::testing::TestParamInfo<Mode>& param) {
                             return param.param == Mode::Watched          ? "Watched"
                                    : param.param == Mode::NoWatchAllowed ? "NoWatchAllowed"
                                                                          : "FileSystemNotListed";
                         });

// Every file read again at least every 50 ms, a few in each pass rather than all in one.
TEST(PictureStore, EveryFileIsReadAgainWithinItsTurnSpreadOverPasses) {
    TempWorld world;
    ScriptedSystem system;
    std::vector<std::string> names;
    for (std::size_t cell = 0; cell < kCells; ++cell) {
        names.push_back("c" + std::to_string(cell) + ".bmp");
        WriteNew(names.back(), Picture(64, 64, std::uint32_t(cell)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(toolkit::TFileWatch::kFreshNs / kMs + 100));
    toolkit::TPictureStore store(system);
    TBitmap target;
    target.SetSize(640, 480);
    std::vector<std::size_t> reads;
    for (int pass = 0; pass < 200; ++pass) {
        for (std::size_t cell = 0; cell < kCells; ++cell)
            store.Add(names[cell], 64 * int(cell % kSide), 64 * int(cell / kSide) + 64);
        ASSERT_FALSE(store.Draw(target));
        if (pass > 0) reads.push_back(store.LastPass().read);
        system.steady += kMs / 4;  // 4,000 passes a second
    }
    std::size_t total = 0, most = 0;
    for (const std::size_t read : reads) total += read, most = std::max(most, read);
    // 199 passes over 49.75 ms: every file once, in turns of one or two files.
    EXPECT_GE(total, kCells);
    EXPECT_LE(most, 2u);
}

}  // namespace
