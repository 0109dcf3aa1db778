#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and runs every test: the native build's
# unit tests, the command-line smoke test, the end-to-end tests, the unit
# tests under AddressSanitizer + UndefinedBehaviorSanitizer, the Windows cross
# build (tolvane.exe, tolvane-cmd.exe, the installer package) with its unit
# and integration tests under Wine, and a short libFuzzer run of every parser.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/deps.sh

jobs=$(nproc)
passed=0
failed=0
step() { printf '\n=== %s (%s)\n' "$*" "$(date -u +%T)"; }
result() {
    if [ "$1" = 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $2"; fi
}

# Line tables are all a failing test's backtrace needs; full debug
# information makes every file take about a third longer to compile.
configure() { # dir, extra cmake args...
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_C_FLAGS_DEBUG="-g1" \
        "$@" >"$dir.configure.log" 2>&1 \
        || { cat "$dir.configure.log"; return 1; }
}

mkdir -p build

step "source layout (portable files, folder dependencies)"
set +e
bash scripts/check-layout.sh
result $? "source layout"
set -e

step "native build and unit tests"
configure build/linux -DTOLVANE_DEV_FRONTEND=ON -DTOLVANE_FRONTEND_BASE=https://localhost:47443/ \
    -DTOLVANE_INSTALLER_PUBLIC_KEY=5fdc7fb040312b3f52fc326d45234b19e202ddd9f2914c1c51537b9efafc8069
ninja -C build/linux -j"$jobs"
set +e
(cd build/linux && ctest --output-on-failure)
result $? "native unit tests"
set -e

step "command line"
set +e
out=$(build/linux/tools/tolvane-cmd ping)
[ "$out" = '"pong"' ]
result $? "tolvane-cmd ping printed $out"
build/linux/tools/tolvane-cmd Ping >/dev/null 2>"build/notfound.txt"
[ $? = 1 ] && grep -qx 'Command Ping not found' build/notfound.txt
result $? "tolvane-cmd Ping"
set -e

step "end-to-end tests (real programs under Xvfb)"
set +e
TOLVANE_BUILD_DIR="$root/build/linux" node --test --test-concurrency=1 tests/e2e/
result $? "end-to-end tests"
set -e

step "sanitizer build (ASan + UBSan) and unit tests"
configure build/asan -DTOLVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
# Only the unit tests: the end-to-end programs already ran natively.
ninja -C build/asan -j"$jobs" tests/unit/all
set +e
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure)
result $? "sanitizer unit tests"
set -e

step "Windows cross build (tolvane.exe, tolvane-cmd.exe, installer), tests under Wine"
configure build/mingw -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DCMAKE_BUILD_TYPE=Release
ninja -C build/mingw -j"$jobs"
set +e
# Most tests run in the default prefix, each program a new Wine client, a
# few tenths of a second apart. Left to itself the prefix's server starts
# and exits between them, and now and then a program started just then
# fails with "wine client error: sendmsg". One server kept for the whole
# step serves them all; the loop below stops it. Its system processes
# (services.exe and the rest) are started here, away from any test: started
# by a test, they would hold its output open and ctest would wait for them.
default_prefix="$root/build/mingw/wineprefix"
scripts/wine-run "$default_prefix" cmd /c exit </dev/null >/dev/null 2>&1
WINEPREFIX="$default_prefix" wineserver -w
WINEPREFIX="$default_prefix" wineserver -p
scripts/wine-run "$default_prefix" cmd /c exit </dev/null >/dev/null 2>&1
# One at a time: a test that shares a prefix stops its server when it ends,
# cutting off any other test's program in that prefix.
(cd build/mingw && ctest --output-on-failure)
result $? "Windows tests under Wine"
wine_ping=$(WINEPREFIX="$root/build/mingw/wineprefix" WINEDEBUG=-all wine build/mingw/tools/tolvane-cmd.exe ping 2>/dev/null | tr -d '\r')
[ "$wine_ping" = '"pong"' ]
result $? "tolvane-cmd.exe ping under Wine printed $wine_ping"
set -e
# No Wine server of any test prefix outlives the step.
for prefix in "$root"/build/mingw/wineprefix*/; do
    WINEPREFIX="${prefix%/}" wineserver -k 2>/dev/null || true
done

step "fuzzing (clang 14, libFuzzer)"
CC=clang-14 CXX=clang++-14 configure build/fuzz -DTOLVANE_FUZZ=ON
ninja -C build/fuzz -j"$jobs"
fuzz_seconds=${TOLVANE_FUZZ_SECONDS:-20}
# One fuzzer a core at a time: each runs on one thread.
run_fuzzer() { # fuzzer
    local fuzzer=$1 name corpus
    name=$(basename "$fuzzer")
    corpus="build/fuzz/corpus/$name"
    mkdir -p "$corpus"
    local seeds=()
    [ -d "tests/fuzz/seeds/$name" ] && seeds=("tests/fuzz/seeds/$name")
    # A fuzzer's own flags, one a line (e.g. -max_len for inputs that must be large).
    local options=()
    [ -f "tests/fuzz/$name.options" ] && mapfile -t options < <(grep -v '^#' "tests/fuzz/$name.options")
    local code=0
    "$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=0 "${options[@]}" "$corpus" "${seeds[@]}" \
        >"build/fuzz/$name.log" 2>&1 || code=$?
    echo "$code" >"build/fuzz/$name.exit"
}
fuzzers=()
for fuzzer in build/fuzz/tests/fuzz/fuzz_*; do
    [ -x "$fuzzer" ] && fuzzers+=("$fuzzer")
done
set +e
running=0
for fuzzer in "${fuzzers[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
        wait -n
        running=$((running - 1))
    fi
    rm -f "build/fuzz/$(basename "$fuzzer").exit"
    run_fuzzer "$fuzzer" &
    running=$((running + 1))
done
wait
set -e
for fuzzer in "${fuzzers[@]}"; do
    name=$(basename "$fuzzer")
    code=$(cat "build/fuzz/$name.exit" 2>/dev/null || echo missing)
    if [ "$code" != 0 ]; then tail -40 "build/fuzz/$name.log"; fi
    result "$code" "fuzzer $name"
    echo "$name: exit $code"
done

echo
echo "suites: $passed passed, $failed failed (ended $(date -u +%T))"
[ "$failed" = 0 ]
