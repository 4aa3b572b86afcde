#!/bin/sh
# "Плавное движение" on the simulated board: motion durations against Δ / speed, the line's use
# while four servos move, the longest gap between one servo's steps, a speed raised step by step
# during a motion, and idle CPU of the connected window with the option on against off.
# Usage: bench_smooth.sh BUILD_DIR
set -eu
program="$1/bench/e2e/bench_smooth"
if [ ! -x "$program" ]; then
    echo "bench_smooth: $program is not built (configure with -DBUILD_TESTING=ON)" >&2
    exit 1
fi
export QT_QPA_PLATFORM=offscreen
idle_s=10

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
. "$(dirname "$0")/figures.sh"

"$program" motion
"$program" ramp
# Side by side, so that both see the same load on the machine.
probe idle_on "$program" idle on "$idle_s" &
on=$!
probe idle_off "$program" idle off "$idle_s" &
off=$!
wait "$on"
wait "$off"
echo "idle, the window connected and a move over:"
show "idle CPU (user+sys), option on, ${idle_s} s" "$(fig idle_on idle_cpu_ms)" ms
show "idle CPU (user+sys), option off, ${idle_s} s" "$(fig idle_off idle_cpu_ms)" ms
show "drain timer still running afterwards, option on (1 = yes)" \
    "$(fig idle_on drain_timer_active)" "" 0
