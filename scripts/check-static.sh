#!/bin/sh
# clang-tidy (checks in .clang-tidy) and cppcheck over servo_manager/ and launcher/, with the
# compile commands of a build tree. Any finding fails the run: fix it, or suppress it with a
# one-line reason (NOLINT(check) in the code, or scripts/suppressions/cppcheck.txt).
# Usage: check-static.sh [build directory, default build-test]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build-test}"
# Generated sources (moc) must exist before the sources that use them are analysed; the program's
# are made with it. cppcheck also opens every other file of the compile commands, so a tree
# configured here is built whole.
target="--target kestrium"
if [ ! -f "$build/compile_commands.json" ]; then
    # The test tree's settings, in the named directory.
    build=$(mkdir -p "$build" && cd "$build" && pwd)
    (cd "$root" && cmake --preset test -B "$build" >/dev/null)
    target=""
fi
build=$(cd "$build" && pwd)
# shellcheck disable=SC2086
cmake --build "$build" --parallel $target >/dev/null

status=0
echo "== clang-tidy"
run-clang-tidy-14 -p "$build" -quiet "$root/(servo_manager|launcher)/[^/]*\.cpp\$" \
    >"$build/clang-tidy.log" 2>&1 || status=1
# Only the findings; the tool's progress and counts of ignored warnings stay in the log.
sed "s/\x1b\[[0-9;]*m//g" "$build/clang-tidy.log" | grep -E "(warning|error): " | sort -u || true

echo "== cppcheck"
mkdir -p "$build/cppcheck"
cppcheck --project="$build/compile_commands.json" --cppcheck-build-dir="$build/cppcheck" \
    --file-filter="$root/servo_manager/*" --file-filter="$root/launcher/*" \
    --enable=warning,style,performance,portability --library=qt --inline-suppr \
    --suppressions-list="$root/scripts/suppressions/cppcheck.txt" \
    --quiet --error-exitcode=1 -j "$(nproc)" \
    --template='{file}:{line}: {severity} [{id}] {message}' || status=1
exit $status
