// Assertions that the end-to-end tests share: a frame that shows up, and how the program ended.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "harness.h"
#include "worlds.h"

namespace e2e {

// Waits for a frame equal to `expected`; on timeout fails with the last difference.
inline ::testing::AssertionResult ShowsFrame(E2eSession& session, const Image& expected) {
    if (session.WaitForImage([&](const Image& image) { return Difference(image, expected).empty(); }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Difference(session.Capture(), expected);
}

// The program ended by exit() with `code`: not still running, not killed by a signal.
inline ::testing::AssertionResult EndedWith(const std::optional<ExitStatus>& status, int code) {
    if (!status) return ::testing::AssertionFailure() << "still running";
    if (!status->exited) return ::testing::AssertionFailure() << "killed by signal " << status->signal;
    if (status->code != code) return ::testing::AssertionFailure() << "exit status " << status->code;
    return ::testing::AssertionSuccess();
}

}  // namespace e2e
