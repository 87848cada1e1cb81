// The text-file reader and number conversion on arbitrary bytes, the way world loading uses them.
#include "fuzz_report.h"
#include "input_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzReport(CheckTextFile({data, size}));
    return 0;
}
