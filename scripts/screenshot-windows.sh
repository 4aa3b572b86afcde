#!/bin/sh
# Photographs the launcher and the controller window of the Windows build under Wine, for the
# Windows sections of the user guide: at 100 % (96 DPI), in a Wine virtual desktop on a virtual X
# server, so that Wine draws the windows' frames and title bars as Windows does, with COM3 (a
# pseudo-terminal here) in the port list.
# Usage: screenshot-windows.sh [DIR]   (default media/screenshots; writes windows-launcher.png and
#        windows-controller.png)
# The cross Qt comes from scripts/windows-qt.sh (built once, then cached); see its variables.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/media/screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)
build="$root/build-windows-screenshot"
jobs=${JOBS:-$(nproc)}
"$root/scripts/install-deps.sh" screenshot-windows

# The tests are configured, not built: their Wine runner (tests/windows/wine.cmake) serves here.
qt=$("$root/scripts/windows-configure.sh" "$build" -DBUILD_TESTING=ON -DKESTRIUM_BENCH=ON)
cmake --build "$build" --target start_screenshots --parallel "$jobs" >/dev/null
# Beside the helper, as the zip has them beside kestrium.exe: the DLLs come through the runner's
# WINEPATH, the plug-ins (windows platform, styles, svg) from the cross Qt.
printf '[Paths]\nPrefix=Z:%s\n' "$qt" >"$build/bin/qt.conf"
runner="$build/wine_run.sh"
prefix="$build/wine-screenshot"
export KESTRIUM_WINEPREFIX="$prefix"

# COM3 stands for the board: a pseudo-terminal held open for the run, behind a link of our own.
link="$build/wine-com3"
rm -f "$link"
# shellcheck disable=SC2016 # Python's own text
python3 -c 'import os, signal, sys, tty
master, slave = os.openpty()
tty.setraw(slave)
os.symlink(os.ttyname(slave), sys.argv[1])
signal.pause()' "$link" &
holder=$!
trap 'kill "$holder" 2>/dev/null || true; rm -f "$link"
      WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true' EXIT
i=0
until [ -L "$link" ]; do
    i=$((i + 1))
    [ "$i" -le 100 ] || { echo "screenshot-windows: no pseudo-terminal for COM3" >&2; exit 1; }
    sleep 0.1
done

quiet() { "$@" >/dev/null 2>&1; }
quiet "$runner" reg add 'HKLM\Software\Wine\Ports' /v COM3 /t REG_SZ /d "$link" /f
quiet "$runner" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f
# Windows has Arial, the launcher's heading: Wine takes Nimbus Sans, as fontconfig does for the
# Linux pictures.
quiet "$runner" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /t REG_SZ \
    /d 'Nimbus Sans' /f
# The ports are mapped when the server starts; it is kept up from here on, so that the device map
# stays as it is left below.
WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
WINEPREFIX="$prefix" wineserver -w
WINEPREFIX="$prefix" wineserver -p

# Wine numbers this machine's own serial devices (/dev/ttyS0 and the like) as well: they leave the
# device map, as an unplugged device does on Windows, and COM3 is the only port listed.
map='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'
listing() { "$runner" reg query "$map" 2>/dev/null | tr -d '\r'; }
i=0
until listing | awk '$2 == "REG_SZ" && $3 == "COM3" { found = 1 } END { exit !found }'; do
    i=$((i + 1))
    [ "$i" -le 50 ] || { echo "screenshot-windows: Wine did not map COM3" >&2; exit 1; }
    sleep 0.2
done
for value in $(listing | awk '$2 == "REG_SZ" && $3 != "COM3" { print $1 }'); do
    quiet "$runner" reg delete "$map" /v "$value" /f
done

# explorer ends with 0 whatever the helper does: the pictures themselves tell, by being newer.
stamp="$build/screenshot-windows.stamp"
touch "$stamp"
xvfb-run -a -s "-screen 0 1600x1200x24" "$runner" explorer /desktop=kestrium,1600x1200 \
    "Z:$build/bin/start_screenshots.exe" "Z:$out/windows-launcher.png" \
    "Z:$out/windows-controller.png" || true
for picture in windows-launcher.png windows-controller.png; do
    if [ -z "$(find "$out/$picture" -newer "$stamp" 2>/dev/null)" ]; then
        echo "screenshot-windows: $picture was not taken" >&2
        exit 1
    fi
done
echo "Written into $out: windows-launcher.png windows-controller.png"
