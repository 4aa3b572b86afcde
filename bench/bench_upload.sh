#!/bin/sh
# The upload on the simulated Uno: press to "Успех" split into the five tool runs, the event
# loop's longest wait, the box to the first commanded pulse, and "Отмена" to the tool's tree gone.
# Usage: bench_upload.sh BUILD_DIR
set -eu
program="$1/bench/upload/bench_upload"
if [ ! -x "$program" ]; then
    echo "bench_upload: $program is not built (configure with -DBUILD_TESTING=ON)" >&2
    exit 1
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# shellcheck source=bench/figures.sh
. "$(dirname "$0")/figures.sh"
probe upload env QT_QPA_PLATFORM=offscreen "$program"
probe cancel env QT_QPA_PLATFORM=offscreen "$program"_cancel
# The install runs share the program's output; only the figures are shown.
grep -h -v -e '^Platform arduino:avr@' -e '^Already installed Servo@' "$out/upload" "$out/cancel"
