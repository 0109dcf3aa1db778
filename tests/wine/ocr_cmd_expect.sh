#!/usr/bin/env bash
# Runs one tolvane-cmd call and checks that it fails the way a page would see
# it: exit status 1, nothing on standard output, and exactly the expected
# error text as the last line on standard error (Wine may print before it).
# usage: ocr_cmd_expect.sh EXPECTED-TEXT COMMAND [ARGS...]
set -uo pipefail
expected=$1
shift
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$@" >"$out" 2>"$err"
status=$?
actual=$(tr -d '\r' <"$err" | tail -n 1)
ok=1
if [ "$status" -ne 1 ]; then
    echo "exit status $status, expected 1"
    ok=0
fi
if [ -s "$out" ]; then
    echo "unexpected output:"
    cat "$out"
    ok=0
fi
if [ "$actual" != "$expected" ]; then
    printf 'error text:    %s\nexpected text: %s\n' "$actual" "$expected"
    ok=0
fi
[ "$ok" -eq 1 ] && echo "failed as expected: $actual"
[ "$ok" -eq 1 ]
