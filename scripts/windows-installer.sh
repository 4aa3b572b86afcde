#!/bin/sh
# Builds Kestrium's setup program, kestrium-<version>-windows-x64-setup.exe, beside the zip, from
# the same folder (scripts/windows-package.sh lays it out) with NSIS (packaging/windows/kestrium.nsi).
# Every file of the folder is installed and, by the same list, uninstalled.
#
# Usage: windows-installer.sh [build-dir]     (default build-windows in the checkout)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-windows}" && pwd)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=kestrium-$version-windows-x64
folder=$build/package/$name
[ -d "$folder" ] || {
    echo "windows-installer: no $folder: run scripts/windows-package.sh first" >&2
    exit 1
}
icon=$build/kestrium.ico
[ -f "$icon" ] || {
    echo "windows-installer: no $icon: the Windows build makes it" >&2
    exit 1
}
work=$build/installer
rm -rf "$work"
mkdir -p "$work"

# The finish page's picture, 164 × 314 as NSIS wants it: the logo on a panel of its light blue.
# NSIS reads BMP only.
for tool in rsvg-convert pngtopnm ppmtobmp; do
    command -v "$tool" >/dev/null || {
        echo "windows-installer: no $tool: scripts/install-deps.sh windows installs it" >&2
        exit 1
    }
done
bitmap=$work/wizard.bmp
rsvg-convert -w 132 -h 132 --page-width 164 --page-height 314 --left 16 --top 40 -b '#9cc3e6' \
    "$root/media/images/logo.svg" | pngtopnm -quiet | ppmtobmp -quiet -bpp 24 >"$bitmap"

# makensis reads paths with either slash; the installed ones get backslashes.
win() { printf '%s' "$1" | tr '/' '\\'; }
(
    cd "$folder"
    find . -type d | sort | while read -r dir; do
        sub=${dir#.}
        printf 'SetOutPath "$INSTDIR%s"\n' "$(win "$sub")"
        find "$dir" -maxdepth 1 -type f | sort | while read -r file; do
            printf 'File "%s"\n' "$folder/${file#./}"
        done
    done
) >"$work/install-files.nsh"
(
    cd "$folder"
    find . -type f | sort | sed 's|^\./||' | while read -r file; do
        printf 'Delete "$INSTDIR\\%s"\n' "$(win "$file")"
    done
    # Deepest folders first; one that holds a file of the user's stays.
    find . -mindepth 1 -type d | sort -r | sed 's|^\./||' | while read -r dir; do
        printf 'RMDir "$INSTDIR\\%s"\n' "$(win "$dir")"
    done
) >"$work/uninstall-files.nsh"

out=$build/package/$name-setup.exe
# LZMA takes half a minute: a setup made from the same files by the same script is kept.
inputs=$( (cat "$root/packaging/windows/kestrium.nsi" "$0" "$icon" "$bitmap" \
    "$work/install-files.nsh"
    cd "$folder" && find . -type f | sort | xargs sha256sum) | sha256sum | cut -d' ' -f1)
if [ -f "$out" ] && [ "$(cat "$out.inputs" 2>/dev/null)" = "$inputs" ]; then
    echo "windows-installer: $out is up to date ($(du -k "$out" | cut -f1) KiB)"
    exit 0
fi
rm -f "$out" "$out.inputs"
makensis -V2 -INPUTCHARSET UTF8 \
    -DVERSION="$version" -DOUTFILE="$out" -DICON="$icon" -DWIZARD_BITMAP="$bitmap" \
    -DINSTALL_FILES="$work/install-files.nsh" -DUNINSTALL_FILES="$work/uninstall-files.nsh" \
    "$root/packaging/windows/kestrium.nsi"
echo "$inputs" >"$out.inputs"
echo "windows-installer: $out ($(du -k "$out" | cut -f1) KiB)"
