#!/bin/sh
# Builds the program and the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan and runs the suite there; with --preset tsan, the threaded suites under
# ThreadSanitizer in build-tsan (scripts/check-threads.sh). Any sanitizer report, also from a
# child process whose exit status a test ignores, fails the run.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
preset=asan
if [ "${1:-}" = "--preset" ]; then
    preset=$2
    shift 2
fi
build="$root/build-$preset"
reports="$build/sanitizer-reports"

cd "$root"
# The preset holds the flags and, for ctest, the sanitizer options that write the reports.
# The package test is left out there: it starts the installed program with a probe preloaded,
# which the address sanitizer's runtime does not allow, and it tests packaging, not memory.
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --parallel

rm -rf "$reports"
mkdir -p "$reports"
status=0
# Without address-space randomisation: the thread sanitizer's runtime of this clang cannot map
# its shadow memory on kernels that randomise with more bits than it knows.
setarch "$(uname -m)" -R ctest --preset "$preset" --parallel "$(nproc)" "$@" || status=$?
for report in "$reports"/*; do
    [ -e "$report" ] || continue
    echo "== sanitizer report $(basename "$report")"
    cat "$report"
    status=1
done
exit $status
