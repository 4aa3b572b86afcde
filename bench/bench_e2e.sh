#!/bin/sh
# Slider change to servo pulse, and how far the board lags behind a fast drag, on the simulated
# board. Usage: bench_e2e.sh BUILD_DIR
set -eu
program="$1/bench/e2e/bench_e2e_latency"
if [ ! -x "$program" ]; then
    echo "bench_e2e: $program is not built (configure with -DBUILD_TESTING=ON)" >&2
    exit 1
fi
QT_QPA_PLATFORM=offscreen "$program"
