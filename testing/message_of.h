// The message a call fails with, for tests of the toolkit's error texts.
#pragma once

#include <string>

#include "toolkit/files/exceptions.h"

namespace test_support {

// The message of the Exception that f throws, or "" when it throws none.
template <class F>
std::string MessageOf(F&& f) {
    try {
        f();
    } catch (const toolkit::Exception& error) {
        return error.Message();
    }
    return "";
}

}  // namespace test_support
