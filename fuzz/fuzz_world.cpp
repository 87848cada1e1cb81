// World loading and one frame on arbitrary data files, each input in a world folder of its own.
#include "fuzz_report.h"
#include "testing/input_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzReport(test_support::CheckWorld({data, size}));
    return 0;
}
