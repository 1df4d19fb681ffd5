#!/usr/bin/env bash
# Builds what a user needs: the 32-bit product ko.dll, the 64-bit ko.dll,
# their import libraries, the native libko.so with its device layer and the
# ko tool, the VB6 type library (the declaration modules are in bindings/,
# kept current by the tests); renders the effects gallery, writes the
# reference manual and packs the release zip.  ./test.sh builds the rest (the tests, the sanitizer and
# thread-sanitizer builds) and runs everything.
set -euo pipefail
cd "$(dirname "$0")"

scripts/ensure_packages.sh

build() {
  local preset=$1
  shift
  echo "== build $preset ($*)"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target "$@"
}

build native ko kodevice ko_tool ko_typelib
build win32 ko ko_import_libraries ko_tool
build win64 ko ko_import_libraries ko_tool
cp build/native/ko.tlb bindings/vb/ko.tlb

echo "== gallery and reference manual"
build/native/ko gallery build/gallery
echo "The effects gallery: $(pwd)/build/gallery/index.html"
rm -rf build/manual
python3 docs/manual/make_manual.py build/native/ko build/gallery build/manual

echo "== release packages"
python3 scripts/make_release.py .
python3 scripts/make_linux_release.py .
python3 scripts/make_nuget.py .
