#!/bin/sh
# Installs what is missing, builds the program and starts it.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" run
# The configure lines live in CMakePresets.json; presets are found in the working directory.
(cd "$root" && cmake --preset run && cmake --build --preset run --parallel)
exec "$root/build/bin/kestrium" "$@"
