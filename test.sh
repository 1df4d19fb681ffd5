#!/usr/bin/env bash
# Builds everything, then runs every test and check: native tests, the
# portable tests natively, under 64-bit Wine against the 64-bit DLL and under
# emulated 32-bit Wine against the product itself, the ABI checks of the
# 32-bit DLL, the sanitizer build and a bounded fuzz run, the
# thread-sanitizer build.
set -euo pipefail
cd "$(dirname "$0")"

scripts/ensure_packages.sh
scripts/wine32.sh tools

# The 32-bit Wine guest is extracted (or found in its cache) while the
# builds run; it downloads into its own folder and runs nothing of the host's
# package manager.
mkdir -p build
wine32_log=build/wine32-setup.log
scripts/wine32.sh setup >"$wine32_log" 2>&1 &
wine32_setup=$!
trap 'scripts/wine32.sh stop' EXIT

./build.sh
# Everything else: the test programs, the benchmarks' smoke run, the
# sanitizer and thread-sanitizer builds.
for preset in native win32 win64 sanitize threads; do
  echo "== build $preset (all)"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

echo "== 32-bit Wine guest"
if ! wait "$wine32_setup"; then
  grep '^wine32:' "$wine32_log" | tail -n 1 >&2 || tail -n 1 "$wine32_log" >&2
  exit 1
fi
cat "$wine32_log"

scripts/run_presets.sh native win64 win32 sanitize threads
