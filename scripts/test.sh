#!/bin/sh
# Installs what is missing, builds everything and runs the whole test suite headless; then the
# Windows build (cross Qt built once and cached, the zip) and its tests under Wine; then the
# checks under it: static analysis, the suite under sanitizers, valgrind, and the fuzzers.
# CHECKS picks the checks (default all: "static sanitizers valgrind fuzz"; empty for none).
# Arguments go to the suite's ctest.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
checks="${CHECKS-static sanitizers valgrind fuzz}"
timings=""
started=$(date +%s)
lap() {
    now=$(date +%s)
    timings="$timings $1=$((now - started))s"
    started=$now
}

"$root/scripts/install-deps.sh" test
cd "$root"
cmake --preset test
cmake --build --preset test --parallel
ctest --preset test --parallel "$(nproc)" "$@"
lap suite

echo "==== windows"
"$root/scripts/windows-qt.sh" >/dev/null
lap windows-qt
BUILD_TESTING=ON "$root/scripts/windows-package.sh" "$root/build-windows"
lap windows-build
# Wine wants a display for the program's own windows platform; the test programs run offscreen.
xvfb-run -a ctest --test-dir "$root/build-windows" --output-on-failure --parallel "$(nproc)"
lap windows-tests

for check in $checks; do
    echo "==== check: $check"
    case "$check" in
    static) "$root/scripts/check-static.sh" "$root/build-test" ;;
    sanitizers) "$root/scripts/check-sanitizers.sh" ;;
    valgrind) "$root/scripts/check-valgrind.sh" "$root/build-test" ;;
    fuzz) "$root/scripts/check-fuzz.sh" ;;
    *) echo "unknown check: $check" >&2; exit 2 ;;
    esac
    lap "$check"
done
echo "==== times:$timings"
