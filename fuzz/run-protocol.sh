#!/usr/bin/env bash
# Runs protocol_fuzz for a bounded time on two cores, seeded with a result reply
# and an error reply. Any single allocation above 16 MiB is a finding: replies
# are at most 64 KiB, so that can only come from a count the decoder believed.
#   fuzz/run-protocol.sh BUILD_DIR [SECONDS]
# Findings land in BUILD_DIR/fuzz-protocol/artifacts (crash-*, oom-*, malloc-limit-*).
set -euo pipefail
build=$1
seconds=${2:-600}
work=$build/fuzz-protocol
mkdir -p "$work/corpus" "$work/artifacts"
# Two columns, rows (1, "词") and (NULL, 2.5); an error reply of code 3.
printf 'QJR1\0\2\0\0\0\2\0\0\0bh\2\0\0\0mc\2\0\0\0\0\0\0\0\1\1\0\0\0\0\0\0\0\3\3\0\0\0\350\257\215\0\2\0\0\0\0\0\0\4\100QEND' \
    > "$work/corpus/seed-result"
printf 'QJR1\1\3\0\0\0\1\0\0\0xQEND' > "$work/corpus/seed-error"
exec "$build/bin/protocol_fuzz" "$work/corpus" \
    -fork=2 -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
    -malloc_limit_mb=16 -artifact_prefix="$work/artifacts/"
