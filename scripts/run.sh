#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the program against the bundled
# development front end and runs it: on your display if you have one, else on
# a private Xvfb with openbox. Screenshots of both windows land in
# build/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# Development build: the local front end, and the test installer-signing key (tests/e2e/fixtures/).
cmake -S . -B build/linux -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTOLVANE_DEV_FRONTEND=ON -DTOLVANE_FRONTEND_BASE=https://localhost:47443/ \
    -DTOLVANE_INSTALLER_PUBLIC_KEY=5fdc7fb040312b3f52fc326d45234b19e202ddd9f2914c1c51537b9efafc8069 >/dev/null
ninja -C build/linux tolvane tolvane-cmd >/dev/null
exec node dev/run.mjs
