#!/bin/sh
# The Windows zip as a user gets it: unpacked into a folder whose path has a blank and Cyrillic,
# every import of its programs and plug-ins present and nothing unused beside them, and
# kestrium.exe, started from there under Wine, showing its icon and card picture and listing
# the boards of its boards.json. The package probe looks at the windows from inside.
# Usage: test_windows_package.sh wine_run.sh zip probe.dll checkout
set -eu
runner=$1
zip=$2
probe=$3
root=$4
objdump=x86_64-w64-mingw32-objdump
fail() {
    echo "test_windows_package: $*" >&2
    exit 1
}
[ -f "$zip" ] || fail "no $zip: make it with scripts/windows-package.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work/Мои программы"
folder=$(ls -d "$work/Мои программы"/kestrium-*)

"$root/scripts/windows-check-imports.sh" "$folder" || fail "imports missing from the zip"
# Every DLL beside the program is imported by something in the folder.
all_imports=$(find "$folder" -type f \( -iname '*.exe' -o -iname '*.dll' \) -exec "$objdump" -p {} \; |
    sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
for dll in "$folder"/*.dll; do
    name=$(basename "$dll" | tr 'A-Z' 'a-z')
    echo "$all_imports" | grep -qx "$name" || fail "$name is in the zip but nothing loads it"
done
# The example sequences, as the tree has them.
for example in "$root"/examples/*.json; do
    cmp -s "$example" "$folder/examples/$(basename "$example")" ||
        fail "examples/$(basename "$example") is missing from the zip or differs"
done
# The check does see a missing DLL, and says who needs it.
cp -r "$folder" "$work/broken"
rm "$work/broken/Qt5Svg.dll"
if "$root/scripts/windows-check-imports.sh" "$work/broken" 2>"$work/check.txt"; then
    fail "the import check passed without Qt5Svg.dll"
fi
grep -q "qt5svg.dll, imported by imageformats/qsvg.dll" "$work/check.txt" ||
    fail "the import check did not name qsvg.dll: $(cat "$work/check.txt")"

# kestrium.exe looks like a Windows program: its icon, the "Details" of its properties and a
# manifest with the DPI awareness Qt sets.
x86_64-w64-mingw32-windres -i "$folder/kestrium.exe" -J coff -O rc >"$work/resources.rc" ||
    fail "windres cannot read the resources of kestrium.exe"
product=$(printf 'Кестриум' | python3 -c 'import sys; print("".join("\\x%04x" % ord(c) for c in sys.stdin.read()))')
for line in "1 14 /* RT_GROUP_ICON */" "1 VERSIONINFO" "VALUE \"ProductName\", L\"$product\"" \
    "VALUE \"ProductVersion\", \"0.1.0\"" "VALUE \"FileDescription\", L\"$product:" \
    "1 24 /* RT_MANIFEST */" "PerMonitor</dpiAwareness>" "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" \
    "requestedExecutionLevel level=\"\"asInvoker\"\""; do
    grep -qF "$line" "$work/resources.rc" || fail "no $line among the resources of kestrium.exe"
done
[ "$(grep -cF '/* RT_ICON */' "$work/resources.rc")" -ge 6 ] || fail "the icon has fewer than 6 sizes"

mkdir "$folder/generic"
cp "$probe" "$folder/generic/kestrium_probe.dll"
platform=""
[ -n "${DISPLAY:-}" ] || platform="-platform offscreen"
# shellcheck disable=SC2086
(cd "$folder" && timeout "$((120 * ${KESTRIUM_WAIT_SCALE:-1}))" "$runner" kestrium.exe $platform -plugin kestrium_probe) \
    >"$work/probe.txt" 2>"$work/stderr.txt" || fail "kestrium.exe failed: $(cat "$work/probe.txt" "$work/stderr.txt")"
tr -d '\r' <"$work/probe.txt" >"$work/probe-lf.txt"

boards=$(python3 -c 'import json, sys; print("|".join(json.load(open(sys.argv[1], encoding="utf-8"))))' \
    "$folder/boards.json")
for line in "probe: launcher icon: found" "probe: card picture: found" \
    "probe: controller icon: found" "probe: selector: $boards"; do
    grep -qxF "$line" "$work/probe-lf.txt" || fail "missing \"$line\" in: $(cat "$work/probe-lf.txt")"
done
echo "test_windows_package: the zip runs, shows its pictures and lists $(echo "$boards" | tr '|' '\n' | wc -l) boards"
