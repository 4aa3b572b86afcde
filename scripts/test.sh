#!/bin/sh
# Installs what is missing, builds everything and runs the whole test suite headless; then the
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
