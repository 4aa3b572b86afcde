#!/bin/sh
# Installs what is missing, builds everything and runs the whole test suite headless; then the
# Windows build (cross Qt built once and cached, the zip) and its tests under Wine; then the
# checks under it: static analysis, the suite under sanitizers, the threaded suites under
# ThreadSanitizer, valgrind, and the fuzzers.
# CHECKS picks the checks (default all: "static sanitizers threads valgrind fuzz"; empty for
# none).
# Arguments go to the suite's ctest.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
checks="${CHECKS-static sanitizers threads valgrind fuzz}"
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
qt_status=0
"$root/scripts/windows-qt.sh" >/dev/null || qt_status=$?
lap windows-qt
if [ "$qt_status" -eq 3 ] && [ -z "${KESTRIUM_REQUIRE_WINDOWS:-}" ]; then
    # Without the cross Qt's sources (and no cached build) there is nothing to build against;
    # say so plainly rather than fail the Linux results. KESTRIUM_REQUIRE_WINDOWS=1 fails here.
    echo "==== windows: SKIPPED, the sources of the cross Qt are not at hand (see above)"
elif [ "$qt_status" -ne 0 ]; then
    exit "$qt_status"
else
    BUILD_TESTING=ON "$root/scripts/windows-package.sh" "$root/build-windows"
    lap windows-build
    # Wine wants a display for the program's own windows platform; the test programs run
    # offscreen.
    xvfb-run -a ctest --test-dir "$root/build-windows" --output-on-failure --parallel "$(nproc)"
    lap windows-tests
fi

for check in $checks; do
    echo "==== check: $check"
    case "$check" in
    static) "$root/scripts/check-static.sh" "$root/build-test" ;;
    sanitizers) "$root/scripts/check-sanitizers.sh" ;;
    threads) "$root/scripts/check-threads.sh" ;;
    valgrind) "$root/scripts/check-valgrind.sh" "$root/build-test" ;;
    fuzz) "$root/scripts/check-fuzz.sh" ;;
    *) echo "unknown check: $check" >&2; exit 2 ;;
    esac
    lap "$check"
done
echo "==== times:$timings"
