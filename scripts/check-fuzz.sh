#!/bin/sh
# Builds the libFuzzer targets of fuzz/ with clang and the sanitizers in build-fuzz and runs each
# for a bounded time (FUZZ_SECONDS, default 30) on its seeds in fuzz/corpus/<name>/, all at once.
# A crash, leak, sanitizer report or failed property fails the run; the input is kept in
# build-fuzz/artifacts/ and printed in base64 so that it can become a test case.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seconds="${FUZZ_SECONDS:-30}"

(cd "$root" && cmake --preset fuzz >/dev/null && cmake --build --preset fuzz --parallel)

export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/scripts/suppressions/lsan.supp"
mkdir -p "$build/artifacts" "$build/logs"
pids=""
for seeds in "$root"/fuzz/corpus/*/; do
    name=$(basename "$seeds")
    # New inputs go to a corpus of the build tree; the seeds in the repository stay as they are.
    mkdir -p "$build/corpus/$name"
    dict=""
    [ -f "$root/fuzz/dict/$name.dict" ] && dict="-dict=$root/fuzz/dict/$name.dict"
    # shellcheck disable=SC2086
    "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=5 -print_final_stats=1 $dict \
        -artifact_prefix="$build/artifacts/$name-" \
        "$build/corpus/$name" "$seeds" >"$build/logs/$name.log" 2>&1 &
    pids="$pids $!:$name"
done

status=0
for entry in $pids; do
    name=${entry#*:}
    if wait "${entry%%:*}"; then
        echo "== fuzz_$name: $(grep -E '^stat::number_of_executed_units' "$build/logs/$name.log" |
            sed 's/.*: *//') runs in ${seconds}s, corpus $(ls "$build/corpus/$name" | wc -l) inputs"
    else
        echo "== fuzz_$name FAILED"
        grep -vE '^(#[0-9]+|INFO:|\s*$)' "$build/logs/$name.log" | tail -40
        for artifact in "$build/artifacts/$name-"*; do
            [ -e "$artifact" ] || continue
            echo "-- $(basename "$artifact"), base64:"
            base64 -w0 "$artifact"
            echo
        done
        status=1
    fi
done
exit $status
