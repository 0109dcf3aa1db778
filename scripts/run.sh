#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the program against the bundled
# development front end and runs it: on your display if you have one, else on
# a private Xvfb with openbox. Screenshots of both windows land in
# build/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/linux -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTOLVANE_DEV_FRONTEND=ON -DTOLVANE_FRONTEND_BASE=https://localhost:47443/ >/dev/null
ninja -C build/linux tolvane tolvane-cmd >/dev/null
exec node dev/run.mjs
