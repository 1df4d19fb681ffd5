#!/usr/bin/env bash
# Runs the tests of each preset named, in turn, and fails when any preset's
# tests failed: a later preset that passes never hides an earlier failure.
#   scripts/run_presets.sh PRESET...
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
failed=()
for preset in "$@"; do
  echo "== test $preset"
  # The Wine presets' tests share one server and prefix, so they run one at
  # a time; the native ones are independent processes.
  jobs=1
  case "$preset" in native | sanitize | threads) jobs=$(nproc) ;; esac
  if ! ctest --preset "$preset" --parallel "$jobs"; then
    status=1
    failed+=("$preset")
  fi
done
[ "$status" -eq 0 ] || echo "tests failed in: ${failed[*]}" >&2
exit "$status"
