#!/usr/bin/env bash
# Runs the benchmarks (native build) and prints each figure as a ratio to
# memcpy of the same buffer and to the bare pass, measured in the same run.
set -euo pipefail
cd "$(dirname "$0")"
cmake --preset native >/dev/null
cmake --build --preset native --target ko_bench
exec build/native/ko_bench --benchmark_min_time=0.2 --benchmark_repetitions=9 "$@"
