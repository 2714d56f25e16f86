#!/usr/bin/env bash
# Installs what is missing, builds Quillora (the plain tree build/, as
# scripts/run.sh does) and makes the Debian package build/package/quillora_<version>_amd64.deb.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLORA_TESTS=OFF -DQUILLORA_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)"
(cd build && cpack -G DEB)
