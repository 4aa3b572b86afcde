#!/bin/sh
# A stop of playback to its last byte on the board, and a reboot of the board to the arm put
# back where the sliders stand, on the simulated board. Usage: bench_playback.sh BUILD_DIR
set -eu
program="$1/bench/e2e/bench_playback"
if [ ! -x "$program" ]; then
    echo "bench_playback: $program is not built (configure with -DBUILD_TESTING=ON)" >&2
    exit 1
fi
QT_QPA_PLATFORM=offscreen "$program"
