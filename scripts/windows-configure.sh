#!/bin/sh
# Configures a build of Kestrium for 64-bit Windows on Debian: the MinGW-w64 toolchain, the cross
# Qt of scripts/windows-qt.sh (built once, then cached; see its variables) and a prefix of the
# build's own for nlohmann_json. Prints the Qt prefix on its last line.
#
# Usage: windows-configure.sh build-dir [cmake-option...]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
build=$(cd "$1" && pwd)
shift

qt=$("$root/scripts/windows-qt.sh" | tail -1)
# nlohmann_json's Debian package points at /usr/include, which would bring glibc's headers into
# the MinGW build: give the cross build a prefix of its own with the headers and package files.
deps=$build/deps
mkdir -p "$deps/include" "$deps/share/cmake"
rm -rf "$deps/include/nlohmann" "$deps/share/cmake/nlohmann_json"
cp -r /usr/include/nlohmann "$deps/include/"
cp -r /usr/share/cmake/nlohmann_json "$deps/share/cmake/"

# cmake's report goes to the terminal, the prefix alone to standard output.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DKESTRIUM_WINDOWS_PREFIXES="$qt;$deps" "$@" >&2
echo "$qt"
