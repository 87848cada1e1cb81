// The text-file reader and number conversion on arbitrary bytes, the way world loading uses them.
#include "fuzz_report.h"
#include "testing/input_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzReport(test_support::CheckTextFile({data, size}));
    return 0;
}
