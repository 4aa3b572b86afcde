#!/bin/sh
# "Схема руки": one repaint of the picture in a controller window filling a 1920×1080 screen at
# 100 % and at 150 %; idle CPU and the slider-to-wire latency with the picture shown against
# hidden. Offscreen platform throughout. Usage: bench_arm_view.sh BUILD_DIR
set -eu
build=${1:?usage: bench_arm_view.sh BUILD_DIR}
export QT_QPA_PLATFORM=offscreen
repaints=500
changes=2000
idle_s=10

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
. "$(dirname "$0")/figures.sh"

probe paint_100 "$build/bench/arm_view/paint_probe" "$repaints"
probe paint_150 env QT_SCALE_FACTOR=1.5 "$build/bench/arm_view/paint_probe" "$repaints"
foundation="$build/bench/foundation"
# Side by side, so that both see the same load on the machine.
probe idle_shown "$foundation/idle_probe" connected "$idle_s" &
shown=$!
probe idle_hidden "$foundation/idle_probe" connected "$idle_s" without-picture &
hidden=$!
wait "$shown"
wait "$hidden"
probe stream_shown "$foundation/stream_probe" "$changes"
probe stream_hidden "$foundation/stream_probe" "$changes" without-picture

for scale in 100 150; do
    show "repaint at 1920x1080, ${scale} %, picture $(fig paint_$scale view_width_px | cut -d. -f1)x$(fig paint_$scale view_height_px | cut -d. -f1) px, median of $repaints" \
        "$(fig paint_$scale repaint_median_ms)" ms 2
    show "the same, worst of $repaints" "$(fig paint_$scale repaint_max_ms)" ms
done
show "idle CPU (user+sys), connected, picture shown, ${idle_s} s" \
    "$(fig idle_shown idle_cpu_ms)" ms 30
show "idle CPU (user+sys), connected, picture hidden, ${idle_s} s" \
    "$(fig idle_hidden idle_cpu_ms)" ms
show "slider change to full line on the pty, picture shown, median of $changes" \
    "$(fig stream_shown latency_median_ms)" ms 2
show "the same, p99" "$(fig stream_shown latency_p99_ms)" ms 4
show "slider change to full line on the pty, picture hidden, median of $changes" \
    "$(fig stream_hidden latency_median_ms)" ms
show "the same, p99" "$(fig stream_hidden latency_p99_ms)" ms
