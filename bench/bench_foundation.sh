#!/bin/sh
# The foundation's figures: start-up frames, slider change to bytes on the wire, idle CPU and
# peak memory, each against its target where it has one. Offscreen platform throughout.
# Usage: bench_foundation.sh BUILD_DIR (a Release build with -DKESTRIUM_BENCH=ON)
set -eu
build=${1:?usage: bench_foundation.sh BUILD_DIR}
probes="$build/bench/foundation"
export QT_QPA_PLATFORM=offscreen
starts=15       # processes started for the start-up figures
reopens=10      # further presses in each of them, after closing the window
changes=2000    # slider changes for the latency figures
idle_s=10       # idle span in seconds

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

. "$(dirname "$0")/figures.sh"

probe startup "$probes/startup_probe" runs "$starts" "$reopens"
hyperfine -N --style none --warmup 3 --runs 20 --export-csv "$out/whole.csv" \
    "'$probes/startup_probe' first-frame" >/dev/null 2>&1
# hyperfine's CSV: command,mean,stddev,median,... in seconds.
whole_ms=$(awk -F, 'NR == 2 { print $4 * 1000 }' "$out/whole.csv")
probe stream "$probes/stream_probe" "$changes"
# Side by side, so that both see the same load on the machine.
probe idle_controller /usr/bin/time -f 'time_max_rss_kib %M' -o "$out/rss" \
    "$probes/idle_probe" controller "$idle_s" &
controller=$!
probe idle_widget "$probes/idle_probe" widget "$idle_s" &
widget=$!
probe idle_connected "$probes/idle_probe" connected "$idle_s" &
connected=$!
probe idle_lost "$probes/idle_probe" lost "$idle_s" &
lost=$!
probe idle_upload "$probes/idle_probe" upload "$idle_s" &
upload=$!
probe idle_without_board "$probes/idle_probe" without-board "$idle_s" &
without_board=$!
wait "$controller"
wait "$widget"
wait "$connected"
wait "$lost"
wait "$upload"
wait "$without_board"
# Alone: the sequence's own cost, not the idle probes'.
probe play_without_board "$probes/idle_probe" without-board-play
rss_mb=$(awk '$1 == "time_max_rss_kib" { print $2 * 1024 / 1e6 }' "$out/rss")
show "launcher: process start to first frame, median of $starts" \
    "$(fig startup launcher_frame_from_spawn_ms_median)" ms
show "launcher: main() to first frame, median of $starts" \
    "$(fig startup launcher_frame_from_main_ms_median)" ms
show "launcher: whole process, exit after first frame, hyperfine median of 20" "$whole_ms" ms
show "press of \"Запустить\" to controller's first frame, median of $starts" \
    "$(fig startup press_frame_cold_ms_median)" ms
show "the same, window closed and opened anew, median of $((starts * reopens))" \
    "$(fig startup press_frame_warm_ms_median)" ms
show "slider change to full line on the pty, median of $changes" \
    "$(fig stream latency_median_ms)" ms 2
show "slider change to full line on the pty, p99 of $changes" \
    "$(fig stream latency_p99_ms)" ms 4
show "slider change to full line on the pty, worst of $changes" \
    "$(fig stream latency_max_ms)" ms
show "idle CPU (user+sys), controller window open, ${idle_s} s" \
    "$(fig idle_controller idle_cpu_ms)" ms 30
show "idle CPU (user+sys), the window connected to a pty, ${idle_s} s" \
    "$(fig idle_connected idle_cpu_ms)" ms 30
show "idle CPU (user+sys), the pty's port gone from the listing (lost), ${idle_s} s" \
    "$(fig idle_lost idle_cpu_ms)" ms 30
show "idle CPU (user+sys), closed for an upload in the boot hold, reopen failed, ${idle_s} s" \
    "$(fig idle_upload idle_cpu_ms)" ms 30
show "idle CPU (user+sys), \"Без платы\" checked, ${idle_s} s" \
    "$(fig idle_without_board idle_cpu_ms)" ms 30
show "CPU (user+sys) while 10 poses play without a board, 500 ms apart" \
    "$(fig play_without_board play_cpu_ms)" ms
show "the same sequence, press to its end, wall time" \
    "$(fig play_without_board play_wall_ms)" ms
show "idle CPU (user+sys), a bare shown QWidget beside them, ${idle_s} s" \
    "$(fig idle_widget idle_cpu_ms)" ms
show "peak memory (max RSS), controller window open" "$rss_mb" MB 40
