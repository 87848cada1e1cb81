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
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench.h"
#include "bmp_writer.h"
#include "main/main.h"
#include "testing/test_system.h"
#include "toolkit/files/batch_read.h"
#include "toolkit/pictures/bmp.h"
#include "toolkit/pictures/picture_batch.h"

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
// each file read on its own, DrawMap as the game runs it (the cheaper way chosen), and a
// whole frame without presenting. Counters: medians in microseconds and their ratios; the
// frame rate of a whole frame.
void PassesInTurn(benchmark::State& state, const World& world) {
    InFolder in(world.folder);
    Game game(world, false);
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
        game.form->DrawMap(0, 0);
        const auto t4 = Clock::now();
        Form1 = game.form;
        game.form->DXTimerTimer(&game.form->DXTimer, 1);
        const auto t5 = Clock::now();
        floors.push_back(Seconds(t0, t1));
        batch.push_back(Seconds(t1, t2));
        sync.push_back(Seconds(t2, t3));
        chosen.push_back(Seconds(t3, t4));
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
    game.WarmUp();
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
        benchmark::RegisterBenchmark(("PassesInTurn/" + world.label).c_str(), PassesInTurn, world)
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(iterations);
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
