#!/usr/bin/env bash
# Runs jet_read_fuzz for a bounded time on two cores, seeded from the Jet corpus.
#   fuzz/run-jet-read.sh BUILD_DIR [SECONDS] [EXTRA_SEED_DIR...]
# Findings land in BUILD_DIR/fuzz-jet/artifacts (crash-*, timeout-*, oom-*).
set -euo pipefail
build=$1
seconds=${2:-1500}
shift $(( $# >= 2 ? 2 : 1 ))
here=$(cd "$(dirname "$0")" && pwd)
work=$build/fuzz-jet
mkdir -p "$work/corpus" "$work/artifacts"
cp -n "$here/../tests/jet/data/corpus/"*.mdb "$work/corpus/" 2>/dev/null || true
for extra in "$@"; do cp -n "$extra"/* "$work/corpus/" 2>/dev/null || true; done
exec "$build/bin/jet_read_fuzz" "$work/corpus" \
    -fork=2 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=400000 \
    -close_fd_mask=2 -artifact_prefix="$work/artifacts/"
