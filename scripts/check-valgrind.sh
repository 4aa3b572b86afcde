#!/bin/sh
# Runs the launcher's open-and-close cycle of the controller window under valgrind memcheck.
# A definite leak outside the system libraries, or any memory error, fails the run.
# Usage: check-valgrind.sh [build directory, default build-test]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build-test}"
if [ ! -f "$build/CMakeCache.txt" ]; then
    # The test tree's settings, in the named directory.
    build=$(mkdir -p "$build" && cd "$build" && pwd)
    (cd "$root" && cmake --preset test -B "$build" >/dev/null)
fi
cmake --build "$build" --parallel --target controller_cycles

export QT_QPA_PLATFORM=offscreen
# The program runs some twenty times slower under memcheck: stretch the check's waits to match.
export KESTRIUM_WAIT_SCALE="${KESTRIUM_WAIT_SCALE:-10}"
valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
    --show-leak-kinds=definite --errors-for-leak-kinds=definite \
    --suppressions="$root/scripts/suppressions/valgrind.supp" \
    "$build/tests/memcheck/controller_cycles"
