#!/bin/sh
# Builds the program and the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan and runs the suite there. Any sanitizer report, also from a child process whose
# exit status a test ignores, fails the run.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-asan"
reports="$build/sanitizer-reports"
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

# The package test is left out: it starts the installed program with a probe preloaded, which
# the address sanitizer's runtime does not allow, and it tests packaging, not memory.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DKESTRIUM_PACKAGE_TEST=OFF \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" --parallel

rm -rf "$reports"
mkdir -p "$reports"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
export LSAN_OPTIONS="suppressions=$root/scripts/suppressions/lsan.supp:print_suppressions=0"

status=0
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" "$@" || status=$?
for report in "$reports"/*; do
    [ -e "$report" ] || continue
    echo "== sanitizer report $(basename "$report")"
    cat "$report"
    status=1
done
exit $status
