#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and runs the program's main job.
# Until the desktop shell lands, that is one native command through the real
# dispatch path: tolvane-cmd ping.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/linux -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build/linux tolvane-cmd >/dev/null
exec build/linux/tools/tolvane-cmd "${@:-ping}"
