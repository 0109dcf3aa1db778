#!/usr/bin/env bash
# Runs one Windows test program under Wine (as run-with-display.sh does) while
# the installer-download test server listens on a free local port. The test
# finds the server, its CONNECT proxy and its fixtures through
# TOLVANE_TEST_SERVER, TOLVANE_TEST_PROXY and TOLVANE_TEST_FIXTURES (a
# Windows path).
#
# usage: run-with-server.sh TLS_DIR FIXTURE_DIR PREFIX PROGRAM [ARGS...]
set -uo pipefail
tls=$1 fixtures=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
coproc SERVER { exec node "$here/installer_download_server.mjs" "$tls" "$fixtures"; }
read -r -t 20 word port proxy <&"${SERVER[0]}" || { echo "the test server did not start" >&2; exit 1; }
[ "$word" = port ] || { echo "the test server said: $word $port" >&2; exit 1; }
export TOLVANE_TEST_SERVER="https://localhost:$port" TOLVANE_TEST_PROXY="http://127.0.0.1:$proxy"
export TOLVANE_TEST_FIXTURES="Z:${fixtures//\//\\}"
"$here/run-with-display.sh" "$@"
status=$?
exec {SERVER[1]}>&-
wait "$SERVER_PID" 2>/dev/null
exit $status
