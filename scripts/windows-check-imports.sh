#!/bin/sh
# Checks that every DLL which an .exe or .dll in a Windows program folder imports is either in
# the folder itself or a part of Windows. Prints each missing one with its importer and fails.
# Usage: windows-check-imports.sh [--list] folder     (--list: only the missing names, no failure)
set -eu
list=0
if [ "${1:-}" = --list ]; then
    list=1
    shift
fi
folder=$1
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}

# DLLs that every Windows installation has; the program's own must come with it.
system=" advapi32 bcrypt comctl32 comdlg32 crypt32 d3d9 d3d11 dwmapi dxgi gdi32 imm32 iphlpapi \
kernel32 mpr msvcrt netapi32 ntdll ole32 oleaut32 rpcrt4 setupapi shcore shell32 shlwapi user32 \
userenv uxtheme version winmm winspool.drv ws2_32 wtsapi32 "

missing=""
for image in $(find "$folder" -type f \( -iname '*.exe' -o -iname '*.dll' \)); do
    for dll in $("$objdump" -p "$image" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'); do
        case "$dll" in api-ms-win-*) continue ;; esac
        case "$system" in *" ${dll%.dll} "*) continue ;; esac
        [ -n "$(find "$folder" -maxdepth 1 -iname "$dll")" ] && continue
        if [ "$list" = 1 ]; then
            case " $missing " in *" $dll "*) ;; *) missing="$missing $dll" ;; esac
        else
            missing="$missing
  $dll, imported by ${image#"$folder"/}"
        fi
    done
done
if [ "$list" = 1 ]; then
    for dll in $missing; do echo "$dll"; done
    exit 0
fi
if [ -n "$missing" ]; then
    echo "windows-check-imports: not in $folder:$missing" >&2
    exit 1
fi
