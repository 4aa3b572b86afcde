# Shared by the bench_*.sh scripts: sourced after they set $out (a scratch directory).

# probe NAME COMMAND...: figures to $out/NAME; Qt's chatter is shown only if the probe fails.
probe() {
    name=$1
    shift
    if ! "$@" >"$out/$name" 2>"$out/$name.err"; then
        echo "$name failed:" >&2
        cat "$out/$name.err" >&2
        exit 1
    fi
}
# fig NAME KEY: one figure that a probe printed as "KEY value".
fig() { awk -v key="$2" '$1 == key { print $2 }' "$out/$1"; }
# show LABEL VALUE UNIT [LIMIT]: one line, with the target and whether it is met. The value
# comes first: printf pads by bytes, and the Russian labels would break a column after them.
show() {
    if [ $# -ge 4 ]; then
        verdict=$(awk -v v="$2" -v t="$4" 'BEGIN { print (v <= t) ? "met" : "MISSED" }')
        target="(target <= $4 $3: $verdict)"
    else
        target=""
    fi
    printf '%9.2f %-2s  %-28s  %s\n' "$2" "$3" "$target" "$1"
}
