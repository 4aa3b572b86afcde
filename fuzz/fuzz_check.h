#pragma once
// What every fuzz target does when a property of a reader fails: say which, and abort, so the
// fuzzer keeps the input as a crash.

#include <cstdio>
#include <cstdlib>

inline void require(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "property failed: %s\n", property);
        std::abort();
    }
}
