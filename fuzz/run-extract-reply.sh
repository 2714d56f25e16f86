#!/usr/bin/env bash
# Runs extract_reply_fuzz for a bounded time on two cores, seeded with a progress
# frame followed by a result, and an error frame. Any single allocation above
# 16 MiB is a finding: inputs are at most 64 KiB, so that can only come from a
# count the decoder believed.
#   fuzz/run-extract-reply.sh BUILD_DIR [SECONDS]
# Findings land in BUILD_DIR/fuzz-extract-reply/artifacts.
set -euo pipefail
build=$1
seconds=${2:-600}
work=$build/fuzz-extract-reply
mkdir -p "$work/corpus" "$work/artifacts"
# Progress 1 of 1; a PDF result with one OCR page: text "美", confidence 90,
# one line (box 1,2,3,4, text "美", confidence 90, one uncertain symbol), a 2×1 image.
printf 'QXF1P\10\0\0\0\1\0\0\0\1\0\0\0QXF1R\116\0\0\0\0\1\0\0\0\1\3\0\0\0\347\276\216\0\0\264\102\1\0\0\0\1\0\0\0\2\0\0\0\3\0\0\0\4\0\0\0\3\0\0\0\347\276\216\0\0\264\102\1\0\0\0\1\0\0\0\2\0\0\0\3\0\0\0\4\0\0\0\2\0\0\0\1\0\0\0\0\377' \
    > "$work/corpus/seed-result"
printf 'QXF1E\13\0\0\0\3\0\0\0\3\0\0\0\345\267\262' > "$work/corpus/seed-error"
exec "$build/bin/extract_reply_fuzz" "$work/corpus" \
    -fork=2 -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
    -malloc_limit_mb=16 -artifact_prefix="$work/artifacts/"
