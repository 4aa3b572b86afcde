#!/bin/sh
# Photographs the real windows on a virtual X server, for the README and the user guide.
# Usage: screenshot.sh [DIR]   (default media/screenshots; writes launcher.png, controller.png,
#        controller-parts.png, commands.png, commands-menu.png, servo-settings.png,
#        example-wave.png, guide-window.png, box-no-connection.png, box-choose-port.png and
#        upload-progress.png)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/media/screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)
build="$root/build-screenshot"
"$root/scripts/install-deps.sh" screenshot
# The helper lives with the benchmark programs; it needs nothing of the test suite.
(cd "$root" && cmake --preset screenshot >/dev/null && cmake --build --preset screenshot --parallel >/dev/null)
# The X platform plug-in, as on a desktop, rather than the offscreen one the tests use. A bare X
# server draws no title bars: openbox, a small window manager, frames the windows, so that the
# pictures show each window's and each box's title.
# shellcheck disable=SC2016 # the inner shell expands its own arguments
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1200x24" \
    sh -c 'openbox --sm-disable --config-file "$1" & wm=$!
           "$2" "$3" && rc=0 || rc=$?
           kill "$wm" 2>/dev/null || true
           exit "$rc"' sh \
    "$root/scripts/screenshot-openbox.xml" "$build/bench/foundation/window_screenshots" "$out"
echo "Written into $out: launcher.png controller.png controller-parts.png commands.png" \
    "commands-menu.png servo-settings.png example-wave.png guide-window.png" \
    "box-no-connection.png box-choose-port.png upload-progress.png"
