#!/bin/sh
# The port watcher's figures: the cost of one listing of the system's ports (why it is not
# repeated at idle), how soon a device node that comes or goes is told, and from these the time
# from plugging to the port being listed; what an open costs the window.
# Usage: bench_ports.sh BUILD_DIR
set -eu
build=${1:?usage: bench_ports.sh BUILD_DIR}
probe="$build/bench/ports/port_watch_probe"
export QT_QPA_PLATFORM=offscreen

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

. "$(dirname "$0")/figures.sh"

probe listing "$probe" listing 30
probe notify "$probe" notify 40

settle=200 # PortWatcher::settle_ms
show "one listing of the system's $(fig listing listing_ports | cut -d. -f1) serial ports, median of 30" \
    "$(fig listing listing_median_ms)" ms
show "  largest of 30" "$(fig listing listing_max_ms)" ms
show "device node made or removed, to the watcher's word, median of 40" \
    "$(fig notify notify_median_ms)" ms
show "  largest of 40 ($(fig notify notify_missed | cut -d. -f1) missed)" "$(fig notify notify_max_ms)" ms
plug=$(awk -v n="$(fig notify notify_max_ms)" -v l="$(fig listing listing_max_ms)" \
    -v s="$settle" 'BEGIN { print n + s + l }')
show "plug to listed, worst: word + ${settle} ms settle + listing" "$plug" ms 1000

# The open runs on the link's thread: a press costs the thread and the open, and an open the
# system holds (a Bluetooth port) leaves the window answering.
probe open_fast "$build/bench/ports/link_open_probe" fast 30
probe open_slow "$build/bench/ports/link_open_probe" slow 3000
show "press to \"Подключено к\" on a pty, median of 30" "$(fig open_fast fast_median_ms)" ms
show "  largest of 30" "$(fig open_fast fast_max_ms)" ms
show "  the bare open on the window's thread, median of 30" "$(fig open_fast direct_median_ms)" ms
show "an open held 3 s: longest wait of a 1 ms timer meanwhile" \
    "$(fig open_slow slow_longest_wait_ms)" ms 50
show "  press to \"Подключено к\"" "$(fig open_slow slow_outcome_ms)" ms

# A board pulled out in the middle of a backlog and put back, on the simulated board (the
# end-to-end test, which prints the figure): the name's return to the first servo pulse the
# backlog commands. Bound: detection + the 2 s boot wait + the wire.
# The bench tree builds no tests: the test tree beside it serves.
replug="$build/tests/e2e/test_arm_replug"
[ -x "$replug" ] || replug="$(dirname "$build")/build-test/tests/e2e/test_arm_replug"
if [ -x "$replug" ]; then
    probe replug "$replug" a_board_pulled_out_and_back_gets_its_backlog
    back=$(sed -n 's/.*device back to first commanded pulse: \([0-9.]*\) ms.*/\1/p' "$out/replug")
    show "device back to its first commanded pulse (simulated board)" "$back" ms 2500
else
    echo "bench_ports: $replug is not built; no reconnect figure" >&2
fi
