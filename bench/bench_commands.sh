#!/bin/sh
# The command list's figures: how closely auto-play keeps its schedule (record k due k delays
# after the click), and how long saving and loading the command file take. Offscreen platform.
# Usage: bench_commands.sh BUILD_DIR (a Release build with -DKESTRIUM_BENCH=ON)
set -eu
build=${1:?usage: bench_commands.sh BUILD_DIR}
probe="$build/bench/commands/commands_probe"
export QT_QPA_PLATFORM=offscreen
records=50        # records played per round, as the target is stated
delay=100         # ms between records
rounds=3          # rounds with the program's timer
file_records=10000
file_runs=9
limit_records=250000  # about 15 MB, just under the 16 MiB a load accepts
limit_runs=3
history_records=20000
history_loads=100

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

. "$(dirname "$0")/figures.sh"

probe precise "$probe" schedule "$records" "$delay" "$rounds" precise
probe coarse "$probe" schedule "$records" "$delay" 1 coarse
probe file "$probe" file "$file_records" "$file_runs" file_
probe limit "$probe" file "$limit_records" "$limit_runs" limit_
probe history "$probe" loads "$history_records" "$history_loads"

n=$((records * rounds))
show "auto-play, played minus k*${delay} ms, median of $n" "$(fig precise schedule_error_median_ms)" ms
show "auto-play, |played minus k*${delay} ms|, p99 of $n" "$(fig precise schedule_error_abs_p99_ms)" ms 2
show "auto-play, largest |played minus k*${delay} ms| of $n" "$(fig precise schedule_error_abs_max_ms)" ms
show "the same with Qt's default coarse timer, median of $records" "$(fig coarse schedule_error_median_ms)" ms
show "the same with Qt's default coarse timer, largest |error| of $records" \
    "$(fig coarse schedule_error_abs_max_ms)" ms
show "save $file_records records ($(fig file file_bytes | cut -d. -f1) bytes), median of $file_runs" \
    "$(fig file file_save_median_ms)" ms
show "load $file_records records: file to list, median of $file_runs" "$(fig file file_load_median_ms)" ms
show "  then longest event-loop pass while the list lays out" \
    "$(fig file file_load_longest_pass_median_ms)" ms
show "  then until the list is laid out" "$(fig file file_load_layout_median_ms)" ms
show "  of which the text to records alone" "$(fig file file_parse_median_ms)" ms
show "  and records to text alone, for the save" "$(fig file file_format_median_ms)" ms
show "save $limit_records records ($(fig limit limit_bytes | cut -d. -f1) bytes), median of $limit_runs" \
    "$(fig limit limit_save_median_ms)" ms
show "load $limit_records records: file to list, median of $limit_runs" "$(fig limit limit_load_median_ms)" ms
show "  then longest event-loop pass while the list lays out" \
    "$(fig limit limit_load_longest_pass_median_ms)" ms
show "  then until the list is laid out" "$(fig limit limit_load_layout_median_ms)" ms
show "peak memory (max RSS) with $limit_records records loaded" "$(fig limit limit_max_rss_mb)" MB
show "peak memory (max RSS) with the window open, before the loads" \
    "$(fig history loads_rss_before_mb)" MB
show "peak memory (max RSS) after $history_loads loads of $history_records records" \
    "$(fig history loads_max_rss_mb)" MB 60
show "  steps the undo history keeps of them" "$(fig history loads_steps_kept)" ""
