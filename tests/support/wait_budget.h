#pragma once
// How long a test waits for an outcome before it calls it missing: the one place every wait of
// the suite takes its budget from. A wait ends as soon as its condition holds, so the budgets
// are generous; slower builds (sanitizers, valgrind) stretch them all by KESTRIUM_WAIT_SCALE,
// which their presets and scripts set and CMake hands to every test with its time limits.

#include <QtGlobal>

#include <algorithm>
#include <limits>

namespace wait_budget {

// What a wait of the suite allows on a plain build on a busy machine, unless it says otherwise.
constexpr int default_ms = 10000;

// The factor of KESTRIUM_WAIT_SCALE: a whole number, at least 1, and 1 when unset or unreadable.
inline int scale() {
    static const int factor = [] {
        bool ok = false;
        const int read = qEnvironmentVariableIntValue("KESTRIUM_WAIT_SCALE", &ok);
        return ok ? std::max(read, 1) : 1;
    }();
    return factor;
}

// `base_ms` stretched by the factor.
inline int ms(int base_ms = default_ms) {
    const qint64 stretched = qint64(base_ms) * scale();
    return int(std::min<qint64>(stretched, std::numeric_limits<int>::max()));
}

} // namespace wait_budget

// QtTest's waits with the suite's budget in place of their own fixed 5 s (QtTest included first).
#define TRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, wait_budget::ms())
#define TRY_VERIFY2(expr, message) QTRY_VERIFY2_WITH_TIMEOUT(expr, message, wait_budget::ms())
#define TRY_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, wait_budget::ms())
