#!/bin/sh
# Builds Qt 5.15.8 for x86_64-w64-mingw32 (qtbase, qtsvg, qtserialport) once and caches it under
# ~/.cache, keyed by the version, the configure flags and the compiler, so that later runs only
# print the prefix. Prints the prefix on its last line.
#
# KESTRIUM_VENDOR    folder holding qtserialport-everywhere-src-5.15.8.tar.xz
#                    (default: the first shared/vendor beside the checkout or one of its parents)
# KESTRIUM_QT_SOURCES folder with the three source archives already in it; when unset, qtbase and
#                    qtsvg come from Debian's source packages and qtserialport from KESTRIUM_VENDOR
# KESTRIUM_CACHE     cache root (default ~/.cache/kestrium)
# JOBS               parallel build jobs (default: all cores)
#
# Exits 3 when the sources cannot be had (no vendor archive, no source package), so that a
# caller can tell that from a failed build.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
qt_version=5.15.8
serial_name=qtserialport-everywhere-src-$qt_version.tar.xz
vendor=${KESTRIUM_VENDOR:-}
if [ -z "$vendor" ]; then
    dir=$root
    while [ "$dir" != / ]; do
        dir=$(dirname "$dir")
        if [ -f "$dir/shared/vendor/$serial_name" ]; then
            vendor=$dir/shared/vendor
            break
        fi
    done
    vendor=${vendor:-$root/../shared/vendor}
fi
cache=${KESTRIUM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrium}
jobs=${JOBS:-$(nproc)}
triplet=x86_64-w64-mingw32

# Debian's tarball has no wintab.h (hence no tablet events and no Direct2D) and no SQLite.
# Only the modules the program and its tests link are built (Core, Gui, Widgets and Test here,
# Svg and SerialPort below), which takes less than half the CPU time: Network, Sql, Xml,
# Concurrent, PrintSupport and Vulkan stay out.
qt_flags="-xplatform win32-g++ -device-option CROSS_COMPILE=$triplet- -release -shared -opensource \
-confirm-license -nomake examples -nomake tests -no-opengl -no-dbus -no-icu -qt-zlib -qt-libpng \
-qt-libjpeg -qt-pcre -qt-harfbuzz -qt-freetype -no-feature-tabletevent -no-direct2d -no-sql-sqlite \
-no-feature-network -no-feature-sql -no-feature-xml -no-feature-concurrent -no-feature-printer \
-no-vulkan"

log() { echo "windows-qt: $*" >&2; }

# Qt's mkspec calls $(CROSS_COMPILE)g++; Debian's alternatives may point that at the win32
# thread model, and std::thread needs the posix one, so pin the names in a folder of our own.
tools=$cache/mingw-posix-bin
mkdir -p "$tools"
for t in gcc g++; do
    ln -sf "$(command -v $triplet-$t-posix)" "$tools/$triplet-$t"
done
for t in ar ranlib strip windres objdump objcopy nm ld dlltool; do
    ln -sf "$(command -v $triplet-$t)" "$tools/$triplet-$t"
done
PATH=$tools:$PATH
export PATH

# The sources are fixed by the version; the key need not read them, so a warm cache serves a
# checkout that has no vendor folder beside it.
key=$( (echo "$qt_version $qt_flags"; $triplet-g++ --version | head -1) | sha256sum | cut -c1-12)
prefix=$cache/qt-$qt_version-mingw64-$key
if [ -f "$prefix/.complete" ]; then
    log "reusing $prefix"
    echo "$prefix"
    exit 0
fi
# One build at a time; whoever waited finds it done.
mkdir -p "$cache"
exec 9>"$prefix.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
    log "reusing $prefix"
    echo "$prefix"
    exit 0
fi

serial_tar=$vendor/$serial_name
if [ -n "${KESTRIUM_QT_SOURCES:-}" ]; then
    serial_tar=$(ls "$KESTRIUM_QT_SOURCES"/qtserialport*"$qt_version"*.tar.* | head -1)
fi
[ -f "$serial_tar" ] || { log "missing $serial_tar (set KESTRIUM_VENDOR)"; exit 3; }

# Source archives: Debian's source packages of qtbase and qtsvg, the vendored qtserialport.
sources=${KESTRIUM_QT_SOURCES:-$cache/sources}
mkdir -p "$sources"
if [ -z "${KESTRIUM_QT_SOURCES:-}" ] && ! ls "$sources"/qtsvg-opensource-src_$qt_version*.orig.tar.* >/dev/null 2>&1; then
    if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        # A deb-src entry mirroring the distribution's own deb entry, in a file of its own.
        uri=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)
        [ -n "$uri" ] || uri=$(awk '$1 == "deb" && $2 ~ /^http/ { print $2; exit }' /etc/apt/sources.list 2>/dev/null)
        codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
        sudo=""
        [ "$(id -u)" -eq 0 ] || sudo=sudo
        log "adding a deb-src entry for $codename"
        printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
            "$uri" "$codename" | $sudo tee /etc/apt/sources.list.d/kestrium-deb-src.sources >/dev/null
        $sudo apt-get update -q >&2
    fi
    if ! (cd "$sources" && apt-get source -q --download-only qtbase-opensource-src qtsvg-opensource-src >&2); then
        log "could not fetch Debian's qtbase and qtsvg sources"
        exit 3
    fi
fi
base_tar=$(ls "$sources"/qtbase*"$qt_version"*.tar.* | grep -v debian | head -1)
svg_tar=$(ls "$sources"/qtsvg*"$qt_version"*.tar.* | grep -v debian | head -1)

work=$cache/qt-build-$key
rm -rf "$work" "$prefix"
mkdir -p "$work/src"
log "building Qt $qt_version for $triplet in $work with $jobs jobs"
for t in "$base_tar" "$svg_tar" "$serial_tar"; do
    tar -xf "$t" -C "$work/src"
done
base_src=$(ls -d "$work"/src/qtbase*)
svg_src=$(ls -d "$work"/src/qtsvg*)
serial_src=$(ls -d "$work"/src/qtserialport*)
# A plain archive of the tag has no forwarding headers; an empty .git makes qmake run syncqt.
[ -d "$serial_src/include" ] || mkdir -p "$serial_src/.git"

# Tens of thousands of lines: kept in a file, and its end shown if the build fails.
build_log=$work/build.log
log "the build's output goes to $build_log"
build_qt() {
    mkdir -p "$work/qtbase" && cd "$work/qtbase" &&
        # shellcheck disable=SC2086
        "$base_src/configure" -prefix "$prefix" $qt_flags && make -j"$jobs" && make install ||
        return 1
    for src in "$svg_src" "$serial_src"; do
        mkdir -p "$work/$(basename "$src")" && cd "$work/$(basename "$src")" &&
            "$prefix/bin/qmake" "$src" && make -j"$jobs" && make install || return 1
    done
}
# (if's own test would turn set -e off inside it, hence the chains above.)
if ! (build_qt) >"$build_log" 2>&1; then
    tail -n 60 "$build_log" >&2
    log "the Qt build failed; its output is in $build_log"
    exit 1
fi
echo "$qt_version $qt_flags" >"$prefix/.complete"
rm -rf "$work"
log "built $prefix"
echo "$prefix"
