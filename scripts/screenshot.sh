#!/bin/sh
# Photographs the real windows on a virtual X server, for the README and the user guide.
# Usage: screenshot.sh [DIR]   (default media/screenshots; writes launcher.png, controller.png,
#        commands.png, box-no-connection.png, box-choose-port.png and upload-progress.png)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/media/screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)
build="$root/build-screenshot"
"$root/scripts/install-deps.sh" screenshot
# The helper lives with the benchmark programs; it needs nothing of the test suite.
(cd "$root" && cmake --preset screenshot >/dev/null && cmake --build --preset screenshot --parallel >/dev/null)
# The X platform plug-in, as on a desktop, rather than the offscreen one the tests use.
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/bench/foundation/window_screenshots" "$out"
echo "Written into $out: launcher.png controller.png commands.png box-no-connection.png" \
    "box-choose-port.png upload-progress.png"
