#!/usr/bin/env bash
# A longer fuzz run than ./test.sh does: the libFuzzer target over the
# exports, the passes and the device layer (ASan + UBSan), for MINUTES
# (default 30), growing a corpus kept in build/fuzz-corpus between runs.
#   scripts/fuzz.sh [MINUTES]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-30}"
scripts/ensure_packages.sh
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize --target ko_fuzz
corpus=build/fuzz-corpus
mkdir -p "$corpus" build/fuzz-artifacts
export LSAN_OPTIONS="suppressions=$(pwd)/tests/lsan.supp"
exec build/sanitize/ko_fuzz "$corpus" -max_total_time=$((minutes * 60)) -rss_limit_mb=2048 -timeout=10 \
  -artifact_prefix=build/fuzz-artifacts/ -print_final_stats=1
