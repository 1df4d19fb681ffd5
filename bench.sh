#!/usr/bin/env bash
# Runs the benchmarks (native build) once per CPU tier this machine offers
# and prints each figure as a ratio to memcpy of the same buffer, to the bare
# pass and to its nearest peer (OpenCV on one thread, pixman), all measured
# in the same run.  The peers are installed here, never by the build.
# Then the ko tool end to end against ImageMagick's convert on one thread
# (bench/tool_vs_magick.py) and libvips (bench/tool_vs_vips.py); `./bench.sh tool`
# runs only those.
#   ./bench.sh [TIER...] [-- BENCHMARK OPTIONS]     tiers: baseline avx2 avx512
set -euo pipefail
cd "$(dirname "$0")"

tiers=()
only_tool=false
if [ "${1:-}" = "tool" ]; then only_tool=true; shift; fi
while [ $# -gt 0 ] && [ "$1" != "--" ]; do tiers+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
[ ${#tiers[@]} -gt 0 ] || tiers=(baseline avx2 avx512)

scripts/ensure_packages.sh
peers=(libopencv-dev libpixman-1-dev imagemagick libvips-tools)
missing=()
for package in "${peers[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing the benchmarks' peers: ${missing[*]}"
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake --preset native >/dev/null
cmake --build --preset native --target ko_bench ko_tool ko_bare_batch
if "$only_tool"; then tiers=(); fi
for tier in "${tiers[@]}"; do
  # The peers lowered to the tier's instruction set: OpenCV's dispatch and
  # pixman's fast paths stop where ours do.
  case "$tier" in
    baseline) peer_env=(OPENCV_CPU_DISABLE=AVX512_SKX,AVX2,FMA3,AVX,FP16,SSE4_2,SSE4_1,POPCNT,SSSE3 PIXMAN_DISABLE=ssse3) ;;
    avx2) peer_env=(OPENCV_CPU_DISABLE=AVX512_SKX) ;;
    *) peer_env=() ;;
  esac
  echo "== tier $tier (peers: ${peer_env[*]:-all their instruction sets})"
  # Repetitions of all benchmarks interleaved at random: a routine and its
  # peer meet the same slow and fast phases of a shared machine.
  env KO_CPU="$tier" "${peer_env[@]}" build/native/ko_bench --benchmark_min_time=0.2 --benchmark_repetitions=9 \
    --benchmark_enable_random_interleaving=true "$@"
done

echo "== the ko tool against ImageMagick"
python3 bench/tool_vs_magick.py build/native/ko build/bench-pictures build/native/ko_bare_batch
echo "== the ko tool against libvips"
python3 bench/tool_vs_vips.py build/native/ko build/bench-vips build/native/ko_bare_batch
