#!/usr/bin/env bash
# Runs one tolvane-cmd call and checks its answer the way a page would see
# it. --prints: exit status 0 and exactly TEXT on standard output.
# --fails-with: exit status 1, nothing on standard output, and exactly TEXT as
# the last line on standard error (Wine may print before it).
# usage: ocr_cmd_expect.sh --prints|--fails-with TEXT COMMAND [ARGS...]
set -uo pipefail
mode=$1
expected=$2
shift 2
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
# A Wine client that loses its server before the program starts says
# "wine client error" and exits: that call never reached the program, so it
# is made again (a loaded machine makes this more likely, never a failure).
for attempt in 1 2 3; do
    "$@" >"$out" 2>"$err"
    status=$?
    lost=$(grep -m1 '^wine client error' "$err") || break
    [ "$attempt" -eq 3 ] && break
    echo "attempt $attempt: $lost, calling again"
    sleep 1
done
ok=1
if [ "$mode" = --prints ]; then
    want_status=0
    actual=$(tr -d '\r' <"$out")
else
    want_status=1
    actual=$(tr -d '\r' <"$err" | tail -n 1)
    if [ -s "$out" ]; then
        echo "unexpected output:"
        cat "$out"
        ok=0
    fi
fi
if [ "$status" -ne "$want_status" ]; then
    echo "exit status $status, expected $want_status"
    tr -d '\r' <"$err"
    ok=0
fi
if [ "$actual" != "$expected" ]; then
    printf 'answer:          %s\nexpected answer: %s\n' "$actual" "$expected"
    ok=0
fi
[ "$ok" -eq 1 ] && echo "answered as expected: $actual"
[ "$ok" -eq 1 ]
