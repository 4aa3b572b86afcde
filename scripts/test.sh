#!/bin/sh
# Installs what is missing, builds everything and runs the whole test suite headless.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" test
cmake -S "$root" -B "$root/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
cmake --build "$root/build-test" --parallel
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$root/build-test" --output-on-failure --parallel "$(nproc)" "$@"
