// World loading and one frame on arbitrary data files. They are written into a folder made once
// per process, which stays the current directory and holds the pictures the checks expect.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_report.h"
#include "input_checks.h"

namespace {

std::filesystem::path& Folder() {
    static std::filesystem::path folder;
    return folder;
}

void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    std::filesystem::remove_all(Folder(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string name = (std::filesystem::temp_directory_path() / "quarnby-fuzz-XXXXXX").string();
    if (!::mkdtemp(name.data())) FuzzReport("cannot make the world folder");
    Folder() = name;
    std::atexit(RemoveFolder);
    WriteWorldPictures(Folder());
    std::filesystem::current_path(Folder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzReport(CheckWorld({data, size}));
    return 0;
}
