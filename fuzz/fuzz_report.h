// Ends a fuzz run with the check's message when a check failed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

inline void FuzzReport(const std::string& problem) {
    if (problem.empty()) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", problem.c_str());
    std::abort();
}
