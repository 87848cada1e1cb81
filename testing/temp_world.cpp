/*
 * Gives a test its own current directory and the means to fill it and read files back. The
 * constructor notes the old current directory before it makes and enters the new one, and the
 * destructor goes back before it deletes. Both forms of Write end in the one for text, which
 * replaces a file whole.
 */
#include "testing/temp_world.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace test_support {

TempWorld::TempWorld() : previous_(std::filesystem::current_path()) {
    // The process id and a random number keep test runs that go on at the same time in separate
    // folders.
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("quarnby-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
    std::filesystem::current_path(path_);
}

TempWorld::~TempWorld() {
    // The error_code forms do not throw on a file-system error; an exception leaving a destructor
    // would end the program.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void TempWorld::Write(const std::string& name, const std::string& bytes) const {
    const auto file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

void TempWorld::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    Write(name, std::string(bytes.begin(), bytes.end()));
}

void TempWorld::Remove(const std::string& name) const { std::filesystem::remove(path_ / name); }

void TempWorld::CopyFrom(const std::filesystem::path& folder) const {
    std::filesystem::copy(folder, path_, std::filesystem::copy_options::recursive);
}

std::string CrLf(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Stream-buffer iterators skip no white space, so every byte arrives.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string FileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace test_support
