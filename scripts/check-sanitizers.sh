#!/bin/sh
# Builds the program and the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan and runs the suite there. Any sanitizer report, also from a child process whose
# exit status a test ignores, fails the run.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-asan"
reports="$build/sanitizer-reports"

cd "$root"
# The preset "asan" holds the flags and, for ctest, the sanitizer options that write the reports.
# The package test is left out there: it starts the installed program with a probe preloaded,
# which the address sanitizer's runtime does not allow, and it tests packaging, not memory.
cmake --preset asan >/dev/null
cmake --build --preset asan --parallel

rm -rf "$reports"
mkdir -p "$reports"
status=0
ctest --preset asan --parallel "$(nproc)" "$@" || status=$?
for report in "$reports"/*; do
    [ -e "$report" ] || continue
    echo "== sanitizer report $(basename "$report")"
    cat "$report"
    status=1
done
exit $status
