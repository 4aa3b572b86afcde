#!/bin/sh
# Installs the Debian packages that a task needs and that are not there yet.
# Usage: install-deps.sh run|test|bench|screenshot|screenshot-windows|windows|all
set -eu

# qttranslations5-l10n: Qt's own dialogs (the file dialog on Linux) in Russian. python3-markdown
# converts the user guide for the help window at build time. qttools5-dev-tools: lrelease builds
# the English texts at build time, and lupdate checks them in the tests.
run_pkgs="build-essential cmake pkg-config qtbase5-dev libqt5serialport5-dev libqt5svg5-dev \
nlohmann-json3-dev qttranslations5-l10n qttools5-dev-tools python3 python3-markdown"
test_pkgs="$run_pkgs gcc-avr avr-libc arduino-core-avr avrdude libsimavr-dev libelf-dev \
clang-14 libclang-rt-14-dev clang-tidy-14 cppcheck valgrind desktop-file-utils dpkg-dev binutils"
# The Windows build: MinGW-w64 cross compilers, Wine to run what they make, Xvfb for Wine's
# display, fonts for the offscreen platform there and Wine's own Tahoma and Marlett for the
# windows platform, zip for the package, dpkg-dev and xz for Qt's source packages, nsis for the
# setup program, rsvg-convert and icotool for its icon, netpbm for the picture of its last page.
windows_pkgs="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools nsis \
binutils-mingw-w64-x86-64 wine64 wine xvfb xauth fonts-dejavu-core fonts-wine zip unzip dpkg-dev \
xz-utils perl \
librsvg2-bin icoutils netpbm \
python3 make"
test_pkgs="$test_pkgs $windows_pkgs"
# stress-ng keeps cores busy for scripts/test-under-load.sh.
bench_pkgs="$test_pkgs hyperfine time stress-ng"
# openbox frames the windows on the virtual X server, so that the pictures show their titles.
screenshot_pkgs="$run_pkgs xvfb xauth fonts-dejavu-core openbox"
# The Windows pictures come from the Windows build under Wine: fonts-urw-base35 has the Nimbus
# Sans that stands for Arial.
screenshot_windows_pkgs="$run_pkgs $windows_pkgs fonts-urw-base35"

case "${1:-all}" in
run) want=$run_pkgs ;;
test) want=$test_pkgs ;;
bench) want=$bench_pkgs ;;
screenshot) want=$screenshot_pkgs ;;
screenshot-windows) want=$screenshot_windows_pkgs ;;
windows) want="$run_pkgs $windows_pkgs" ;;
all) want="$bench_pkgs xvfb xauth fonts-dejavu-core openbox fonts-wine fonts-urw-base35" ;;
*) echo "usage: $0 run|test|bench|screenshot|screenshot-windows|windows|all" >&2; exit 2 ;;
esac

missing=""
for p in $want; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    sudo=""
else
    sudo="sudo"
fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
# shellcheck disable=SC2086
$sudo apt-get install -y -q --no-install-recommends $missing
