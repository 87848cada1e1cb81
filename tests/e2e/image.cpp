/*
 * Words the mismatch between two images for a failure message: unequal sizes end the comparison at
 * once, otherwise pixels are compared row by row and the differing ones counted.
 */
#include "image.h"

#include <sstream>

namespace e2e {

std::string Difference(const Image& actual, const Image& expected) {
    std::ostringstream text;
    if (actual.width != expected.width || actual.height != expected.height) {
        text << "size " << actual.width << "x" << actual.height << ", expected " << expected.width << "x"
             << expected.height;
        return text.str();
    }
    int count = 0;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            if (actual.Pixel(x, y) == expected.Pixel(x, y)) continue;
            // Only five are spelled out: with seven differing pixels the text lists five, then "7
            // pixels differ".
            if (count < 5)
                text << "(" << x << "," << y << ") is " << std::hex << actual.Pixel(x, y) << ", expected "
                     << expected.Pixel(x, y) << std::dec << "; ";
            ++count;
        }
    }
    if (count) text << count << " pixels differ";
    return text.str();
}

}  // namespace e2e
