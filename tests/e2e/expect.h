// Assertions that the end-to-end tests share: a frame that shows up, and how the program ended.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "image.h"
#include "process.h"
#include "program.h"
#include "session.h"

namespace e2e {

// Waits for a frame equal to `expected`; on timeout fails with the last difference.
inline ::testing::AssertionResult ShowsFrame(E2eSession& session, const Image& expected) {
    if (session.WaitForImage([&](const Image& image) { return Difference(image, expected).empty(); }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Difference(session.Capture(), expected);
}

// Captures again and again for `period`: every capture must equal `expected`. What must not
// happen cannot be waited for; it is watched for throughout the period, not looked for once at
// its end. A loaded machine lets it see less, but cannot make it fail.
inline ::testing::AssertionResult KeepsShowing(E2eSession& session, const Image& expected, Milliseconds period) {
    const auto end = std::chrono::steady_clock::now() + period;
    do {
        if (auto difference = Difference(session.Capture(), expected); !difference.empty())
            return ::testing::AssertionFailure() << difference;
    } while (std::chrono::steady_clock::now() < end);
    return ::testing::AssertionSuccess();
}

// The program ended by exit(): not still running, not killed by a signal.
inline ::testing::AssertionResult EndedByExit(const std::optional<ExitStatus>& status) {
    if (!status) return ::testing::AssertionFailure() << "still running";
    if (!status->exited) return ::testing::AssertionFailure() << "killed by signal " << status->signal;
    return ::testing::AssertionSuccess() << "exit status " << status->code;
}

// The program ended by exit() with `code`.
inline ::testing::AssertionResult EndedWith(const std::optional<ExitStatus>& status, int code) {
    if (auto ended = EndedByExit(status); !ended) return ended;
    if (status->code != code) return ::testing::AssertionFailure() << "exit status " << status->code;
    return ::testing::AssertionSuccess();
}

// The program ended by exit() with a status other than 0: it failed, and said so.
inline ::testing::AssertionResult EndedWithFailure(const std::optional<ExitStatus>& status) {
    if (auto ended = EndedByExit(status); !ended) return ended;
    if (status->code == 0) return ::testing::AssertionFailure() << "exit status 0";
    return ::testing::AssertionSuccess();
}

// Standard error holds `count` lines and nothing else, each the line that a message box
// writes there ("Quarnby: text").
inline ::testing::AssertionResult HoldsOnlyBoxLines(const std::string& text, std::size_t count) {
    std::size_t lines = 0;
    for (std::size_t start = 0; start < text.size(); ++lines) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) return ::testing::AssertionFailure() << "unfinished line in: " << text;
        if (text.compare(start, std::string(kTitle).size() + 2, std::string(kTitle) + ": ") != 0)
            return ::testing::AssertionFailure() << "not a box line: " << text.substr(start, end - start);
        start = end + 1;
    }
    if (lines != count) return ::testing::AssertionFailure() << lines << " lines, not " << count << ": " << text;
    return ::testing::AssertionSuccess();
}

}  // namespace e2e
