// The BMP reader on arbitrary bytes.
#include "fuzz_report.h"
#include "testing/input_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzReport(test_support::CheckBmp({data, size}));
    return 0;
}
