#!/bin/sh
# Builds the program and its tests with ThreadSanitizer in build-tsan and runs the suites where
# threads meet: the serial link, the servo stream, playback, the port watcher, the uploader and
# the simulated arm. Any report, also from a child process, fails the run.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-tsan"
reports="$build/sanitizer-reports"

cd "$root"
cmake --preset tsan >/dev/null
cmake --build --preset tsan --parallel

rm -rf "$reports"
mkdir -p "$reports"
status=0
# Without address-space randomisation: the runtime of this clang cannot map its shadow memory
# on kernels that randomise with more bits than it knows.
setarch "$(uname -m)" -R ctest --preset tsan --parallel "$(nproc)" "$@" || status=$?
for report in "$reports"/*; do
    [ -e "$report" ] || continue
    echo "== sanitizer report $(basename "$report")"
    cat "$report"
    status=1
done
exit $status
