// The BMP reader on arbitrary bytes, decoded at once and loaded to be decoded later.
#include "fuzz_report.h"
#include "testing/input_checks.h"
#include "testing/temp_world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const test_support::TempWorld scratch;  // for the file the bitmaps load
    FuzzReport(test_support::CheckBmp({data, size}, scratch.Path() / "picture.bmp"));
    return 0;
}
