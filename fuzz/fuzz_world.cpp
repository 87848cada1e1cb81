// World loading and one frame on arbitrary data files, in a world folder made once per process.
#include "fuzz_report.h"
#include "testing/input_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static test_support::WorldCheck check;
    FuzzReport(check({data, size}));
    return 0;
}
