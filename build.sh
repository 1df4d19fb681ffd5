#!/usr/bin/env bash
# Builds everything: the 32-bit product ko.dll, the 64-bit ko.dll for Wine,
# the native libko.so with its device layer and the ko tool, the
# sanitizer/fuzz build and the thread-sanitizer build; then renders the
# effects gallery.
set -euo pipefail
cd "$(dirname "$0")"

scripts/ensure_packages.sh

for preset in native win32 win64 sanitize threads; do
  echo "== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

echo "== gallery"
build/native/ko gallery build/gallery
echo "The effects gallery: $(pwd)/build/gallery/index.html"
