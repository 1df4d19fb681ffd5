#!/usr/bin/env bash
# Builds everything, then runs every test and check: native tests, the
# portable tests natively and under 64-bit Wine, the ABI check of the 32-bit
# DLL, the sanitizer build and a bounded fuzz run, the thread-sanitizer build,
# a benchmark smoke run.
set -euo pipefail
cd "$(dirname "$0")"

./build.sh

status=0
for preset in native win32 win64 sanitize threads; do
  echo "== test $preset"
  ctest --preset "$preset" || status=1
done
exit $status
