#!/bin/sh
# Builds Kestrium for 64-bit Windows on Debian and lays out the folder a Windows user unzips:
# kestrium.exe, the Qt and MinGW DLLs it loads, the Qt plug-ins it uses, its pictures,
# boards.json, the example sequences and a README.txt; then kestrium-<version>-windows-x64.zip beside the folder.
# The user guide needs no file of its own: it is compiled into kestrium.exe with its pictures.
# Fails when a DLL that the program or one of its plug-ins imports is not in the folder. Then
# the setup program from the same folder (scripts/windows-installer.sh).
#
# Usage: windows-package.sh [build-dir]     (default build-windows in the checkout)
# BUILD_TESTING=ON also builds the tests of the Windows build (run them with ctest there).
# The configuration is scripts/windows-configure.sh's: the cross Qt comes from scripts/windows-qt.sh
# (built once, then cached); see its variables.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-windows}
triplet=x86_64-w64-mingw32
jobs=${JOBS:-$(nproc)}

# strip stamps each image it writes with the time unless told this: the same build gives the same
# folder, and the setup program made from it is kept (windows-installer.sh).
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 1)}
export SOURCE_DATE_EPOCH

qt=$("$root/scripts/windows-configure.sh" "$build" -DBUILD_TESTING="${BUILD_TESTING:-OFF}")
cmake --build "$build" --parallel "$jobs"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=kestrium-$version-windows-x64
out=$build/package/$name
rm -rf "$out" "$out.zip"
mkdir -p "$out/platforms" "$out/imageformats" "$out/iconengines" "$out/styles" "$out/media/images" \
    "$out/examples"

"$triplet-strip" -o "$out/kestrium.exe" "$build/bin/kestrium.exe"
cp "$qt/plugins/platforms/qwindows.dll" "$out/platforms/"
# The SVG plug-in draws the window icon and the guide's SVG pictures.
cp "$qt/plugins/imageformats/qsvg.dll" "$out/imageformats/"
cp "$qt/plugins/iconengines/qsvgicon.dll" "$out/iconengines/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$out/styles/"
cp "$root/media/images/logo.svg" "$root/media/images/servo.png" "$out/media/images/"
cp "$root/boards.json" "$out/"
cp "$root"/examples/*.json "$out/examples/"
# Notepad of older Windows shows LF-only text on one line.
sed "s/\r\$//; s/\$/\r/" "$root/packaging/windows/README.txt" >"$out/README.txt"

# The DLLs come from the cross Qt and from MinGW's runtime; copy what the images in the folder
# import until nothing new turns up, then let the check say what is still missing.
gcc_dir=$(dirname "$("$triplet-g++-posix" -print-libgcc-file-name)")
search="$qt/bin $gcc_dir /usr/$triplet/lib"
changed=1
while [ "$changed" = 1 ]; do
    changed=0
    for dll in $("$root/scripts/windows-check-imports.sh" --list "$out"); do
        for dir in $search; do
            found=$(find "$dir" -maxdepth 1 -iname "$dll" | head -1)
            if [ -n "$found" ]; then
                # Debian's libstdc++-6.dll carries 20 MB of debug information.
                "$triplet-strip" --strip-debug -o "$out/$(basename "$found")" "$found"
                changed=1
                break
            fi
        done
    done
done
"$root/scripts/windows-check-imports.sh" "$out"

(cd "$build/package" && zip -q -r -X "$name.zip" "$name")
echo "windows-package: $out.zip ($(du -k "$out.zip" | cut -f1) KiB)"
"$root/scripts/windows-installer.sh" "$build"
