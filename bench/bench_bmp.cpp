// The BMP reader alone, on bytes in memory: one picture of each form in the sample world.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench.h"
#include "toolkit/pictures/bmp.h"

using namespace toolkit;  // the toolkit's helpers under test

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t Le(const Bytes& b, std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = v << 8 | b[at + std::size_t(i)];
    return v;
}

// "8bit", "4bit_rle", "24bit_topdown"...: bits per pixel, compression, row order.
std::string Form(const Bytes& b) {
    if (b.size() < 54 || Le(b, 14, 4) < 40) return {};
    const auto height = std::int32_t(Le(b, 22, 4));
    const std::uint32_t compression = Le(b, 30, 4);
    std::string form = std::to_string(Le(b, 28, 2)) + "bit";
    if (compression == 1 || compression == 2) form += "_rle";
    if (height < 0) form += "_topdown";
    return form;
}

void Decode(benchmark::State& state, const Bytes& bytes, const std::string& file) {
    TImage image;
    DecodeBmp(bytes, image);  // sizes the pixels, as a reused bitmap's are
    for (auto _ : state) {
        DecodeBmp(bytes, image);
        benchmark::DoNotOptimize(image.Pixels.data());
    }
    state.SetLabel(file);
    state.SetItemsProcessed(state.iterations() * std::int64_t(image.Pixels.size()));
}

}  // namespace

void RegisterBmpBenchmarks() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator("graphic"))
        if (entry.path().extension() == ".bmp") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::map<std::string, std::pair<Bytes, std::string>> firstOfEachForm;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        Bytes bytes{std::istreambuf_iterator<char>(in), {}};
        const std::string form = Form(bytes);
        if (!form.empty() && !firstOfEachForm.count(form))
            firstOfEachForm[form] = {std::move(bytes), file.filename().string()};
    }
    for (const auto& [form, picture] : firstOfEachForm)
        benchmark::RegisterBenchmark(("DecodeBmp/" + form).c_str(), Decode, picture.first, picture.second)
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(50000);  // alike in every repetition, see RegisterFrameBenchmarks
}
