// The tile pass with its files read as one batch, against the same pass with every file read
// on its own and against the floor of opening, reading and closing those files: on the sample
// world, and on worlds the benchmark makes from it with every picture scaled to 128 and 256
// pixels in its own BMP form, each of the 121 cells with a file of its own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench.h"
#include "bmp_writer.h"
#include "main/main.h"
#include "testing/test_system.h"
#include "toolkit/files/batch_read.h"
#include "toolkit/files/file_watch.h"
#include "toolkit/pictures/bmp.h"
#include "toolkit/pictures/picture_batch.h"
#include "toolkit/pictures/picture_parts.h"
#include "toolkit/pictures/picture_store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// A world folder and the picture of each cell, Map[column][row] order.
struct World {
    std::string label;
    fs::path folder;
    std::vector<std::string> cellPictures;  // empty: as the world's map names them
    std::vector<std::string> passFiles;     // one pass at scroll (0, 0), in drawing order
};

std::vector<World>& Worlds() {
    static std::vector<World> worlds;
    return worlds;
}

// The current directory set to folder while the object lives.
class InFolder {
public:
    explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(previous_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path previous_;
};

// A headless game on the world in the current directory, its reading forced synchronous or not.
struct Game {
    test_support::TestSystem system;
    std::unique_ptr<TApplication> app;
    TForm1* form = nullptr;

    Game(const World& world, bool synchronous) {
        const char* variable = toolkit::TBatchReader::kSynchronousVariable;
        ::setenv(variable, synchronous ? "1" : "0", 1);
        system.clientSize = {648, 507};  // see HeadlessGame in bench_frame.cpp
        app = std::make_unique<TApplication>(system, "Quarnby");
        app->CreateForm(Form1);
        form = Form1;
        ::unsetenv(variable);
        if (!world.cellPictures.empty())
            for (int column = 0; column < kMapSize; ++column)
                for (int row = 0; row < kMapSize; ++row)
                    form->Map[column][row].Pictures[0] = world.cellPictures[std::size_t(column * kMapSize + row)];
    }

    // A few passes first, so that the buffers have grown to the world's pictures.
    void WarmUp() {
        for (int i = 0; i < 3; ++i) form->DrawMap(0, 0);
    }

    bool Good(benchmark::State& state) {
        if (!system.boxes.empty()) state.SkipWithError(("message: " + system.boxes[0].text).c_str());
        return system.boxes.empty();
    }
};

// A game on each path in the world's folder, both warmed up.
struct BothPaths {
    InFolder in;
    Game synchronous;
    Game batched;

    explicit BothPaths(const World& world) : in(world.folder), synchronous(world, true), batched(world, false) {
        batched.WarmUp();
        synchronous.WarmUp();
    }
    bool Good(benchmark::State& state) { return batched.Good(state) && synchronous.Good(state); }
};

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// How long each timed burst of passes lasts, about: a fifth of a round of the turns.
constexpr double kBurst = 0.010;

int PassesIn(double seconds, double perPass) { return std::clamp(int(seconds / std::max(perPass, 1e-9)), 1, 20'000); }

// The time per pass of a burst of passes, and the files the burst read (what pass returns).
template <class Pass>
std::pair<double, std::size_t> TimeBurst(int passes, Pass&& pass) {
    std::size_t read = 0;
    const auto start = Clock::now();
    for (int i = 0; i < passes; ++i) read += pass();
    return {Seconds(start, Clock::now()) / passes, read};
}

// The floor: opens, fstats, reads and closes each cell's file into one page-aligned buffer
// and copies its pixel bytes (from its pixel offset, at most a 640 x 480 buffer's worth) into
// a 640 x 480 buffer: the least a pass that reads every file anew can do.
struct Floor {
    std::vector<std::uint32_t> frame = std::vector<std::uint32_t>(640 * 480);
    std::unique_ptr<std::uint8_t, decltype(&std::free)> buffer{nullptr, &std::free};
    std::size_t size = 0;

    void Pass(const std::vector<std::string>& files) {
        for (const std::string& file : files) {
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat st {};
            ::fstat(fd, &st);
            const auto length = std::size_t(st.st_size);
            if (length > size) {
                size = (length + 4095) / 4096 * 4096;
                buffer.reset(static_cast<std::uint8_t*>(std::aligned_alloc(4096, size)));
            }
            const ssize_t got = ::read(fd, buffer.get(), length);
            ::close(fd);
            if (got < 54) continue;
            std::uint32_t offset = 0;
            std::memcpy(&offset, buffer.get() + 10, 4);
            if (offset < std::size_t(got))
                std::memcpy(frame.data(), buffer.get() + offset, std::min(std::size_t(got) - offset, frame.size() * 4));
        }
        benchmark::ClobberMemory();
    }
};

// A picture batch of its own that reads by one way only, fed the cells of DrawMap(0, 0).
struct ForcedPass : toolkit::TFileReader {
    explicit ForcedPass(bool throughRing) : batched(throughRing) {}
    void Read(std::span<toolkit::TBatchFile> files, toolkit::ReadLimit limit) override {
        if (batched)
            ring.Read(files, limit);
        else
            toolkit::ReadEachOnItsOwn(files, limit);
    }
    void Draw(const std::vector<std::string>& files, TBitmap& target) {
        for (std::size_t cell = 0; cell < files.size(); ++cell)
            pass.Add(files[cell], kTileSize * int(cell % kMapSize), kTileSize * int(cell / kMapSize) + kTileSize);
        if (pass.Draw(target)) failed = true;
    }
    bool batched;
    bool failed = false;
    toolkit::TBatchReader ring;
    toolkit::TPictureBatch pass{*this};
};

// Per iteration, a moment apart: the floor, the pass read through io_uring, the pass with
// each file read on its own, DrawMap as the game runs it (through the picture store, after
// kSteady of untimed DrawMaps back to back, so that it reads what a frame of the game reads)
// and a whole frame without presenting. Counters: medians in microseconds and their ratios;
// the frame rate of a whole frame; DrawMap's first pass, which reads every file.
void PassesInTurn(benchmark::State& state, const World& world) {
    InFolder in(world.folder);
    WaitUntilSettled(world.passFiles);
    Game game(world, false);
    const auto firstStart = Clock::now();
    game.form->DrawMap(0, 0);
    const double firstPass = Seconds(firstStart, Clock::now());
    game.WarmUp();
    if (!game.Good(state)) return;
    if (!game.form->TilePass.CanBatch()) state.SetLabel("io_uring not available: batched reads one by one");
    Floor floor;
    ForcedPass batched(true), plain(false);
    TBitmap target;
    target.SetSize(640, 480);
    for (int i = 0; i < 3; ++i) {
        floor.Pass(world.passFiles);
        batched.Draw(world.passFiles, target);
        plain.Draw(world.passFiles, target);
    }
    std::vector<double> floors, batch, sync, chosen, frame;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        floor.Pass(world.passFiles);
        const auto t1 = Clock::now();
        batched.Draw(world.passFiles, target);
        const auto t2 = Clock::now();
        plain.Draw(world.passFiles, target);
        const auto t3 = Clock::now();
        SteadyPasses([&] { game.form->DrawMap(0, 0); });
        const auto steady = Clock::now();
        game.form->DrawMap(0, 0);
        const auto t4 = Clock::now();
        Form1 = game.form;
        game.form->DXTimerTimer(&game.form->DXTimer, 1);
        const auto t5 = Clock::now();
        floors.push_back(Seconds(t0, t1));
        batch.push_back(Seconds(t1, t2));
        sync.push_back(Seconds(t2, t3));
        chosen.push_back(Seconds(steady, t4));
        frame.push_back(Seconds(t4, t5));
    }
    if (!game.Good(state) || batched.failed || plain.failed) return state.SkipWithError("a pass failed");
    const double f = Median(floors);
    state.counters["floor_us"] = f * 1e6;
    state.counters["batched_us"] = Median(batch) * 1e6;
    state.counters["plain_us"] = Median(sync) * 1e6;
    state.counters["drawmap_us"] = Median(chosen) * 1e6;
    state.counters["frame_us"] = Median(frame) * 1e6;
    state.counters["floor/frame"] = f / Median(frame);
    state.counters["batched/plain_fps"] = Median(sync) / Median(batch);
    state.counters["frames_per_s"] = 1 / Median(frame);
    state.counters["first_drawmap_us"] = firstPass * 1e6;
}

// Passes that scroll one column each time, so that most cells hold another file than in the
// last pass: DrawMap batched and synchronous in turn. Counters: medians in microseconds.
void ScrollingPasses(benchmark::State& state, const World& world) {
    BothPaths games(world);
    if (!games.Good(state)) return;
    std::vector<double> batch, sync;
    int column = 0;
    for (auto _ : state) {
        column = 1 - column;
        const auto t0 = Clock::now();
        games.batched.form->DrawMap(column, 0);
        const auto t1 = Clock::now();
        games.synchronous.form->DrawMap(column, 0);
        const auto t2 = Clock::now();
        batch.push_back(Seconds(t0, t1));
        sync.push_back(Seconds(t1, t2));
    }
    if (!games.Good(state)) return;
    state.counters["scroll_chosen_us"] = Median(batch) * 1e6;
    state.counters["scroll_plain_us"] = Median(sync) * 1e6;
    state.counters["chosen/plain"] = Median(batch) / Median(sync);
}

// Drops the page cache of the files: through /proc/sys/vm/drop_caches where this process may
// write it, else file by file (clean pages only, which the worlds' files are once synced).
std::string DropCache(const std::vector<std::string>& files) {
    ::sync();
    if (std::ofstream drop("/proc/sys/vm/drop_caches"); drop && (drop << "1\n").flush()) return "drop_caches";
    for (const std::string& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
    return "fadvise DONTNEED";
}

// The first pass after the files have left the page cache, through io_uring and each file on
// its own in turn.
void ColdPass(benchmark::State& state, const World& world) {
    InFolder in(world.folder);
    ForcedPass batched(true), plain(false);
    TBitmap target;
    target.SetSize(640, 480);
    std::vector<double> batch, sync;
    std::string how;
    for (auto _ : state) {
        how = DropCache(world.passFiles);
        auto t0 = Clock::now();
        batched.Draw(world.passFiles, target);
        batch.push_back(Seconds(t0, Clock::now()));
        DropCache(world.passFiles);
        t0 = Clock::now();
        plain.Draw(world.passFiles, target);
        sync.push_back(Seconds(t0, Clock::now()));
    }
    if (batched.failed || plain.failed) return state.SkipWithError("a pass failed");
    state.SetLabel(how);
    state.counters["cold_batched_ms"] = Median(batch) * 1e3;
    state.counters["cold_plain_ms"] = Median(sync) * 1e3;
    state.counters["batched/plain"] = Median(batch) / Median(sync);
}

// One DrawMap per iteration, batched or synchronous, for Google Benchmark's own interleaving.
void DrawMapOn(benchmark::State& state, const World& world, bool forceSynchronous) {
    InFolder in(world.folder);
    Game game(world, forceSynchronous);
    SteadyPasses([&] { game.form->DrawMap(0, 0); });
    if (!game.Good(state)) return;
    for (auto _ : state) game.form->DrawMap(0, 0);
    game.Good(state);
}

void FloorOn(benchmark::State& state, const World& world) {
    InFolder in(world.folder);
    Floor floor;
    for (auto _ : state) floor.Pass(world.passFiles);
}

// The files of a pass at scroll (0, 0), in drawing order, as the game names them.
std::vector<std::string> PassFiles(const Game& game) {
    std::vector<std::string> files;
    for (int row = 0; row < kMapSize; ++row)
        for (int column = 0; column < kMapSize; ++column)
            files.push_back("graphic/" + game.form->Map[column][row].Pictures[0].Str());
    return files;
}

Bytes ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t Le(const Bytes& b, std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = v << 8 | b[at + std::size_t(i)];
    return v;
}

// The form a sample picture is stored in.
std::optional<BmpForm> FormOf(const Bytes& b) {
    if (b.size() < 54) return std::nullopt;
    const bool topDown = std::int32_t(Le(b, 22, 4)) < 0;
    const std::uint32_t bits = Le(b, 28, 2), compression = Le(b, 30, 4);
    if (bits == 24) return topDown ? BmpForm::Rgb24TopDown : BmpForm::Rgb24;
    if (bits == 8) return compression == 1 ? BmpForm::Rle8 : topDown ? BmpForm::Pal8TopDown : BmpForm::Pal8;
    if (bits == 4) return compression == 2 ? BmpForm::Rle4 : BmpForm::Pal4;
    return std::nullopt;
}

void WriteSynced(const fs::path& file, const Bytes& bytes) {
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fdatasync(fd);
        ::close(fd);
    }
}

// The sample world with each cell's picture scaled by factor (nearest pixel, same form) into
// a file of that cell's own, and under its sample name. Returns the cells' own names.
std::vector<std::string> MakeScaledWorld(const fs::path& sample, const fs::path& folder, int factor) {
    fs::remove_all(folder);
    fs::create_directories(folder / "graphic");
    for (const char* file : {"Item.db", "World.map", "graphic/knight.bmp"})
        fs::copy_file(sample / file, folder / file, fs::copy_options::overwrite_existing);
    InFolder in(sample);
    Game game(World{}, true);
    std::vector<std::string> names;
    for (int column = 0; column < kMapSize; ++column)
        for (int row = 0; row < kMapSize; ++row) {
            const Bytes bytes = ReadBytes(sample / "graphic" / game.form->Map[column][row].Pictures[0].Str());
            toolkit::TImage image;
            toolkit::DecodeBmp(bytes, image);
            RgbImage scaled(image.Width * factor, image.Height * factor);
            for (int y = 0; y < scaled.height; ++y)
                for (int x = 0; x < scaled.width; ++x)
                    scaled.at(x, y) = image.Pixels[std::size_t(y / factor) * image.Width + std::size_t(x / factor)];
            const std::string name = "c" + std::to_string(column) + "_" + std::to_string(row) + ".bmp";
            const Bytes encoded = EncodeBmp(scaled, FormOf(bytes).value_or(BmpForm::Rgb24));
            WriteSynced(folder / "graphic" / name, encoded);
            // Under its own name too, so that the program itself can run in the folder.
            WriteSynced(folder / "graphic" / game.form->Map[column][row].Pictures[0].Str(), encoded);
            names.push_back(name);
        }
    return names;
}

}  // namespace

void RegisterBatchBenchmarks(const std::string& generatedWorlds) {
    const fs::path sample = fs::current_path();
    auto& worlds = Worlds();
    worlds.push_back({"sample", sample, {}, {}});
    for (const int factor : {1, 2, 4}) {
        const std::string label = std::to_string(64 * factor) + "px_121files";
        const fs::path folder = fs::path(generatedWorlds) / label;
        worlds.push_back({label, folder, MakeScaledWorld(sample, folder, factor), {}});
    }
    {
        // One valid 4000 x 4000 picture in every cell.
        const fs::path folder = fs::path(generatedWorlds) / "4000px_1file";
        fs::create_directories(folder / "graphic");
        for (const char* file : {"Item.db", "World.map", "graphic/knight.bmp"})
            fs::copy_file(sample / file, folder / file, fs::copy_options::overwrite_existing);
        RgbImage huge(4000, 4000);
        for (int y = 0; y < huge.height; ++y)
            for (int x = 0; x < huge.width; ++x) huge.at(x, y) = std::uint32_t(x * 0x010203 ^ y * 0x030201) & 0xFFFFFF;
        WriteSynced(folder / "graphic/huge.bmp", EncodeBmp(huge, BmpForm::Rgb24));
        // Under the sample's names too, as links, so that the program itself can run there.
        for (const auto& entry : fs::directory_iterator(sample / "graphic")) {
            const fs::path name = folder / "graphic" / entry.path().filename();
            if (entry.path().filename() == "knight.bmp") continue;
            fs::remove(name);
            fs::create_hard_link(folder / "graphic/huge.bmp", name);
        }
        worlds.push_back({"4000px_1file", folder, std::vector<std::string>(kMapSize * kMapSize, "huge.bmp"), {}});
    }
    for (World& world : worlds) {
        InFolder in(world.folder);
        world.passFiles = PassFiles(Game(world, true));
    }
    // Fixed iteration counts keep the repetitions alike, as RegisterFrameBenchmarks explains.
    for (const World& world : worlds) {
        const int iterations = world.label.starts_with("4000") ? 20 : world.label.starts_with("256") ? 40 : 150;
        // Each iteration waits kSteady for the store's steady state.
        benchmark::RegisterBenchmark(("PassesInTurn/" + world.label).c_str(), PassesInTurn, world)
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(world.label.starts_with("4000") ? 10 : 30);
        benchmark::RegisterBenchmark(("ScrollingPasses/" + world.label).c_str(), ScrollingPasses, world)
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(iterations);
        benchmark::RegisterBenchmark(("DrawMapBatched/" + world.label).c_str(), DrawMapOn, world, false)
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(iterations);
        benchmark::RegisterBenchmark(("DrawMapSynchronous/" + world.label).c_str(), DrawMapOn, world, true)
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(iterations);
        benchmark::RegisterBenchmark(("ReadFilesFloor/" + world.label).c_str(), FloorOn, world)
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(iterations);
        if (world.label != "sample")
            benchmark::RegisterBenchmark(("ColdPass/" + world.label).c_str(), ColdPass, world)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(5);
    }
}

namespace {

// The cells of DrawMap(0, 0) into a picture store, or into a batch that reads every file.
template <class Pass>
bool DrawCells(Pass& pass, const std::vector<std::string>& files, TBitmap& target) {
    for (std::size_t cell = 0; cell < files.size(); ++cell)
        pass.Add(files[cell], kTileSize * int(cell % kMapSize), kTileSize * int(cell / kMapSize) + kTileSize);
    return !pass.Draw(target);
}

// The limit of drawing from decoded pictures: each cell's part that shows and that no later
// cell covers, copied from memory into the target; the pixels the store draws, no checks.
struct CopyLimit {
    std::vector<toolkit::TParts> parts;
    std::vector<std::vector<std::uint32_t>> pixels;

    CopyLimit(const std::vector<std::string>& files, TBitmap& target) {
        toolkit::TPictureBatch batch{toolkit::TPictureBatch::TEveryFile{}};
        DrawCells(batch, files, target);
        const TRect clip{0, 0, target.Width(), target.Height()};
        for (std::size_t cell = 0; cell < files.size(); ++cell) {
            toolkit::TParts owned;
            const TRect shown = toolkit::Intersect(batch.PlaceOf(cell), clip);
            if (!shown.IsEmpty()) owned.rects[owned.count++] = shown;
            for (std::size_t later = cell + 1; later < files.size() && owned.count > 0; ++later)
                if (toolkit::Overlap(shown, batch.PlaceOf(later))) toolkit::Subtract(owned, batch.PlaceOf(later));
            std::vector<std::uint32_t> held;
            for (std::size_t p = 0; p < owned.count; ++p)
                for (int y = owned.rects[p].Top; y < owned.rects[p].Bottom; ++y)
                    held.insert(held.end(), target.Scanline(y) + owned.rects[p].Left,
                                target.Scanline(y) + owned.rects[p].Right);
            parts.push_back(owned);
            pixels.push_back(std::move(held));
        }
    }

    void Pass(TBitmap& target) {
        const toolkit::TPixels to = target.Pixels();
        for (std::size_t cell = 0; cell < parts.size(); ++cell) {
            const std::uint32_t* from = pixels[cell].data();
            for (std::size_t p = 0; p < parts[cell].count; ++p) {
                const TRect& r = parts[cell].rects[p];
                const auto width = std::size_t(r.Width());
                for (int y = r.Top; y < r.Bottom; ++y, from += width)
                    std::memcpy(to.Data + std::size_t(y) * std::size_t(to.Pitch) + std::size_t(r.Left), from,
                                width * 4);
            }
        }
        benchmark::ClobberMemory();
    }
};

// Per iteration, a moment apart, each in a burst of passes back to back that lasts about
// kBurst: the floor, the store's pass (the files that must be read read by the size of their
// round), the store reading them by the batch's timing of both ways, and the copy limit. Each
// store's burst follows kSteady of its own untimed passes, so that it is timed as the game
// draws frames back to back: in its steady state, the files due for their turn since its
// last burst read and only those due during the burst read in it. Counters: medians in
// microseconds, passes a second over the floor's and the copy limit's, the files read per
// pass of the timed bursts; and a store's first pass, which reads every file.
void StorePasses(benchmark::State& state, const World& world) {
    InFolder in(world.folder);
    WaitUntilSettled(world.passFiles);
    Floor floor;
    TBitmap target;
    target.SetSize(640, 480);
    toolkit::TPictureStore store;
    toolkit::TPictureStore timed(toolkit::RealWatchSystem(), toolkit::TPictureStore::TMissReads::Timed);
    CopyLimit copy(world.passFiles, target);
    bool good = true;
    floor.Pass(world.passFiles);
    const auto firstStart = Clock::now();
    good = DrawCells(store, world.passFiles, target) && good;
    const double firstPass = Seconds(firstStart, Clock::now());
    good = DrawCells(timed, world.passFiles, target) && good;
    const auto storePass = [&] {
        good = DrawCells(store, world.passFiles, target) && good;
        return store.LastPass().read;
    };
    const auto timedPass = [&] {
        good = DrawCells(timed, world.passFiles, target) && good;
        return timed.LastPass().read;
    };
    const auto copyPass = [&] {
        copy.Pass(target);
        return std::size_t{0};
    };
    // Bursts of as many passes as take about kBurst, from the times of passes in the steady state.
    SteadyPasses(timedPass);
    SteadyPasses(storePass);
    const auto probe = Clock::now();
    for (int i = 0; i < 20; ++i) storePass();
    const int burst = PassesIn(kBurst, Seconds(probe, Clock::now()) / 20);
    const auto floorStart = Clock::now();
    floor.Pass(world.passFiles);
    const int floorBurst = PassesIn(kBurst, Seconds(floorStart, Clock::now()));
    std::vector<double> floors, stored, timedStore, copies;
    std::size_t read = 0, timedRead = 0;
    for (auto _ : state) {
        floors.push_back(TimeBurst(floorBurst, [&] {
                             floor.Pass(world.passFiles);
                             return std::size_t{0};
                         }).first);
        SteadyPasses(storePass);
        const auto [storeTime, storeRead] = TimeBurst(burst, storePass);
        stored.push_back(storeTime);
        read += storeRead;
        SteadyPasses(timedPass);
        const auto [timedTime, timedReads] = TimeBurst(burst, timedPass);
        timedStore.push_back(timedTime);
        timedRead += timedReads;
        copies.push_back(TimeBurst(burst, copyPass).first);
    }
    if (!good) return state.SkipWithError("a pass failed");
    const double passes = double(state.iterations() * burst);
    state.counters["floor_us"] = Median(floors) * 1e6;
    state.counters["store_us"] = Median(stored) * 1e6;
    state.counters["store_timed_us"] = Median(timedStore) * 1e6;
    state.counters["copy_us"] = Median(copies) * 1e6;
    state.counters["store_per_s"] = 1 / Median(stored);
    state.counters["store/floor"] = Median(floors) / Median(stored);
    state.counters["store/copy"] = Median(copies) / Median(stored);
    state.counters["read_per_pass"] = double(read) / passes;
    state.counters["timed_read_per_pass"] = double(timedRead) / passes;
    state.counters["first_pass_us"] = firstPass * 1e6;
    state.counters["burst"] = burst;
    state.counters["held_MiB"] = double(store.HeldBytes()) / (1 << 20);
}

// Sets one byte of every file, in place, so that every file differs in every frame: the one
// right after a 40-byte info header, a colour table's first blue or a first pixel's, which no
// value makes invalid.
constexpr off_t kChangedByte = 54;
void ChangeEveryFile(const std::vector<std::string>& files, std::uint8_t& turn) {
    ++turn;
    for (const std::string& file : files) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) continue;
        if (::pwrite(fd, &turn, 1, kChangedByte) != 1) std::perror(file.c_str());
        ::close(fd);
    }
}

// A world whose every file changes before every pass: the store, the store reading by the
// batch's timing, and the batch that reads every file (the pass without a store) in turn,
// each after every file was changed. Counters: medians in microseconds, and the store's time
// over the batch's, as a median and at the 90th percentile of the iterations.
void EveryFileChanges(benchmark::State& state, const World& world, const fs::path& unwatched) {
    InFolder in(world.folder);
    // The batch reads a copy of its own, which no store watches, as the game without one.
    std::vector<std::string> copies;
    for (const std::string& file : world.passFiles) copies.push_back((unwatched / file).string());
    TBitmap target;
    target.SetSize(640, 480);
    toolkit::TPictureStore store;
    toolkit::TPictureStore timed(toolkit::RealWatchSystem(), toolkit::TPictureStore::TMissReads::Timed);
    toolkit::TPictureBatch everyFile{toolkit::TPictureBatch::TEveryFile{}};
    std::uint8_t turn = 0;
    bool good = true;
    for (int i = 0; i < 3; ++i) {
        good = DrawCells(store, world.passFiles, target) && DrawCells(timed, world.passFiles, target) &&
               DrawCells(everyFile, copies, target) && good;
    }
    std::vector<double> stored, timedStore, today, ratios;
    for (auto _ : state) {
        ChangeEveryFile(world.passFiles, turn);
        const auto t0 = Clock::now();
        good = DrawCells(store, world.passFiles, target) && good;
        const auto t1 = Clock::now();
        ChangeEveryFile(copies, turn);
        const auto t2 = Clock::now();
        good = DrawCells(everyFile, copies, target) && good;
        const auto t3 = Clock::now();
        ChangeEveryFile(world.passFiles, turn);
        const auto t4 = Clock::now();
        good = DrawCells(timed, world.passFiles, target) && good;
        const auto t5 = Clock::now();
        stored.push_back(Seconds(t0, t1));
        today.push_back(Seconds(t2, t3));
        timedStore.push_back(Seconds(t4, t5));
        ratios.push_back(Seconds(t0, t1) / Seconds(t2, t3));
    }
    if (!good) return state.SkipWithError("a pass failed");
    std::sort(ratios.begin(), ratios.end());
    state.counters["store_us"] = Median(stored) * 1e6;
    state.counters["store_timed_us"] = Median(timedStore) * 1e6;
    state.counters["every_file_us"] = Median(today) * 1e6;
    state.counters["store/every_file"] = Median(stored) / Median(today);
    state.counters["p90_store/every_file"] = ratios[ratios.size() * 9 / 10];
}

}  // namespace

void RegisterStoreBenchmarks(const std::string& generatedWorlds) {
    const fs::path sample = fs::current_path();
    std::vector<World>& worlds = Worlds();
    const auto find = [&](const std::string& label) -> const World* {
        for (const World& world : worlds)
            if (world.label == label) return &world;
        return nullptr;
    };
    static std::vector<World> storeWorlds;  // kept for the benchmarks' whole run
    for (const char* label : {"sample", "64px_121files", "256px_121files"})
        if (const World* world = find(label)) storeWorlds.push_back(*world);
    {
        const fs::path folder = fs::path(generatedWorlds) / "1024px_121files";
        World world{"1024px_121files", folder, MakeScaledWorld(sample, folder, 16), {}};
        InFolder in(folder);
        world.passFiles = PassFiles(Game(world, true));
        storeWorlds.push_back(world);
    }
    World changing;
    if (const World* world = find("64px_121files")) {
        changing = *world;
        changing.label = "64px_changing";
        changing.folder = fs::path(generatedWorlds) / "64px_changing";
        fs::remove_all(changing.folder);
        fs::copy(world->folder, changing.folder, fs::copy_options::recursive);
        fs::remove_all(changing.folder.string() + "_unwatched");
        fs::copy(world->folder, changing.folder.string() + "_unwatched", fs::copy_options::recursive);
    }
    for (const World& world : storeWorlds) {
        // Each iteration takes about 0.2 s: two warm-ups and four bursts.
        const int iterations = world.label.starts_with("1024") ? 16 : 24;
        benchmark::RegisterBenchmark((std::string(kStoreName) + world.label).c_str(), StorePasses, world)
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(iterations);
    }
    if (!changing.folder.empty()) {
        storeWorlds.push_back(changing);
        benchmark::RegisterBenchmark((std::string(kChangingName) + changing.label).c_str(), EveryFileChanges,
                                     storeWorlds.back(), fs::path(changing.folder.string() + "_unwatched"))
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(150);
    }
}
