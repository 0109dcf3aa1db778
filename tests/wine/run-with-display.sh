#!/usr/bin/env bash
# Runs one Windows test program under Wine on a private headless X display:
# a fresh Xvfb (xvfb-run picks a free display number) and a private Wine
# prefix (first argument) whose server is stopped afterwards, so the next run
# starts with the next display's monitor layout.
set -uo pipefail
prefix=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
runner="$here/../../scripts/wine-run"
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c '
    prefix=$1; runner=$2; shift 2
    "$runner" "$prefix" "$@"
    status=$?
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null
    exit $status
' run "$prefix" "$runner" "$@"
