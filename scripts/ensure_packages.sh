#!/usr/bin/env bash
# Installs the Debian packages the builds and tests need, if any is missing.
# Never wine32: with it the `wine` wrapper picks a 32-bit loader that can't
# run on these machines.
set -euo pipefail

packages=(
  cmake ninja-build g++ python3
  clang libclang-rt-14-dev llvm lld
  googletest libbenchmark-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core pkg-config libpng-dev
  libjpeg-dev libjpeg-turbo-progs parallel liblcms2-dev libgif-dev libtiff-dev libwebp-dev libdeflate-dev libcli11-dev
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine wine64
  mingw-w64-tools mono-mcs mono-runtime libmono-system-drawing4.0-cil libgdiplus
  chromium
  patchelf lintian mmdebstrap nuget
  xvfb xauth
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
