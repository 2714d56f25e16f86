#!/usr/bin/env bash
# Installs what is missing, builds Quillora and starts it on the shipped sample
# word database (build/bin/system/check.mdb, password in build/bin/quillora.ini).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLORA_TESTS=OFF -DQUILLORA_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    # No screen here (a server or a container): run on a virtual one.
    echo "run: no display found; starting Quillora on a virtual X server (xvfb-run)."
    echo "run: set DISPLAY to see the window; stop it with Ctrl+C."
    exec xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/quillora
fi
exec build/bin/quillora
