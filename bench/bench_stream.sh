#!/bin/sh
# The stream against a board that boots on every open and a true 9600 baud line: drag lag,
# "Подключиться" to the first commanded pulse, and the command queue under overload.
# Usage: bench_stream.sh BUILD_DIR
set -eu
program="$1/bench/e2e/bench_stream"
if [ ! -x "$program" ]; then
    echo "bench_stream: $program is not built (configure with -DBUILD_TESTING=ON)" >&2
    exit 1
fi
QT_QPA_PLATFORM=offscreen "$program"
