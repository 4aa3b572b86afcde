#!/bin/sh
# Builds in Release and prints every benchmark's figures.
# Each bench_*.sh beside this script is one topic; it gets the build directory as $1.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build="$root/build-bench"
"$root/scripts/install-deps.sh" bench
(cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench --parallel >/dev/null)
for part in "$here"/bench_*.sh; do
    [ -e "$part" ] || continue
    echo "== $(basename "$part" .sh)"
    sh "$part" "$build"
done
