#!/bin/sh
# Runs the suite and the sanitizer suite RUNS times (default 3) each while a second process
# keeps half the cores busy, as a slower, busier CI machine would; then the plain suite once
# more held to 4 cores. Build both trees first (./scripts/test.sh, or the presets test and asan).
# Arguments go to each ctest. Fails on the first run that fails; its log is printed above.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
runs="${RUNS:-3}"
cd "$root"
"$root/scripts/install-deps.sh" bench

stress-ng --cpu "$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))" --timeout 3h >/dev/null 2>&1 &
load=$!
trap 'kill "$load" 2>/dev/null || true' EXIT INT TERM

i=1
while [ "$i" -le "$runs" ]; do
    echo "==== under load, run $i of $runs: suite"
    ctest --preset test --parallel "$(nproc)" "$@"
    echo "==== under load, run $i of $runs: sanitizers"
    "$root/scripts/check-sanitizers.sh" "$@"
    i=$((i + 1))
done
kill "$load" 2>/dev/null || true

if [ "$(nproc)" -gt 4 ]; then
    echo "==== held to 4 cores: suite"
    taskset -c 0-3 ctest --preset test --parallel 4 "$@"
fi
