#!/usr/bin/env bash
# Runs 32-bit Windows programs here, where the kernel runs no 32-bit code:
# 32-bit Wine from a separate i386 guest root, its ELF binaries emulated by
# qemu-i386 (user mode) through a binfmt_misc entry, its server the host's
# native wineserver64.
#
#   scripts/wine32.sh tools           install the host tools the setup needs
#   scripts/wine32.sh setup           make the guest, the prefix and the binfmt entry
#   scripts/wine32.sh run PROG [ARG]  run a 32-bit Windows program (sets up first)
#   scripts/wine32.sh start           start the server and Wine's services, detached
#   scripts/wine32.sh stop            stop them
#   scripts/wine32.sh x86_64 [QEMU ARGS] PROG [ARG]
#                                     run a native 64-bit program under the same
#                                     qemu-user's qemu-x86_64 (-cpu Nehalem: a CPU
#                                     without AVX; -cpu Haswell: without AVX-512)
#
# The guest is cached outside the checkout (KO_WINE32_CACHE, /var/tmp by
# default) and reused; it is rebuilt when a step did not finish. Nothing i386
# is installed on the host: the guest is extracted by mmdebstrap without
# running any of its code. The package archive is the machine's own apt
# sources; no archive address is written here.
set -euo pipefail

cache="${KO_WINE32_CACHE:-/var/tmp/ko-wine32}"
guest="$cache/guest"
qemu="$cache/qemu/qemu-i386"
qemu64="$cache/qemu/qemu-x86_64"
prefix="$cache/prefix"
# Each part of the cache is marked with a digest of the function that makes
# it: a changed recipe rebuilds it, so every step of a fresh guest runs here
# whenever one changes, not only on a fresh machine.
recipe_of() {
  local name
  for name in "$@"; do sed -n "/^$name() {/,/^}/p" "${BASH_SOURCE[0]}"; done | sha256sum | cut -c1-16
}
recipe=$(recipe_of ensure_guest mark_builtin start_services)
qemu_recipe=$(recipe_of ensure_qemu)
binfmt_dir=/proc/sys/fs/binfmt_misc
binfmt_name=ko-qemu-i386
# i386 ELF executables and shared objects (e_type 2 or 3 masked to 2), machine 3.
binfmt_magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
binfmt_mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

fail() {
  echo "wine32: $*" >&2
  exit 1
}

host_sources() {
  local sources
  sources=$(ls /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
  [ -n "$sources" ] || fail "no apt sources file in /etc/apt/sources.list.d to extract the guest from"
  echo "$sources"
}

ensure_host_tools() {
  local missing=()
  command -v mmdebstrap >/dev/null || missing+=(mmdebstrap)
  command -v wineserver64 >/dev/null || [ -x /usr/lib/wine/wineserver64 ] || missing+=(wine64)
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "wine32: installing ${missing[*]}"
  "${as_root[@]}" apt-get update -qq >/dev/null
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" \
    >/dev/null || fail "installing ${missing[*]} failed"
}

# The static qemu-i386 of qemu-user from bookworm-backports (bookworm's 7.2
# maps over Wine's shared user data and cannot start it).
qemu_renewed=no
ensure_qemu() {
  [ -x "$qemu" ] && [ -x "$qemu64" ] && [ -f "$cache/qemu/.complete-$qemu_recipe" ] && return 0
  qemu_renewed=yes
  echo "wine32: extracting qemu-i386 and qemu-x86_64 (qemu-user from bookworm-backports)"
  rm -rf "$cache/qemu" "$cache/qemu-scratch"
  mkdir -p "$cache/qemu-scratch"
  local sources="$cache/qemu-scratch.sources"
  sed -E 's/^(Suites:(.*[[:space:]])?bookworm([[:space:]].*)?)$/\1 bookworm-backports/' "$(host_sources)" >"$sources"
  grep -q bookworm-backports "$sources" || fail "could not add bookworm-backports to a copy of $(host_sources)"
  "${as_root[@]}" mmdebstrap --quiet --variant=extract --mode=root --arch=amd64 \
    --include=qemu-user/bookworm-backports bookworm "$cache/qemu-scratch" "$sources" >/dev/null 2>"$cache/qemu.log" \
    || fail "extracting qemu-user from bookworm-backports failed (see $cache/qemu.log)"
  mkdir -p "$cache/qemu"
  local name binary
  for name in qemu-i386 qemu-x86_64; do
    binary="$cache/qemu-scratch/usr/bin/$name"
    [ -x "$binary" ] || fail "the qemu-user package has no usr/bin/$name"
    # Static: it must start without the guest's or the host's loader.
    ! LC_ALL=C readelf -l "$binary" | grep -q INTERP || fail "$name is not statically linked"
    cp "$binary" "$cache/qemu/$name"
  done
  "${as_root[@]}" rm -rf "$cache/qemu-scratch" "$sources"
  touch "$cache/qemu/.complete-$qemu_recipe"
}

# Marks a PE file as a Wine builtin DLL, as Wine's own install step does.
mark_builtin() {
  printf 'Wine builtin DLL' | dd of="$1" bs=1 seek=64 conv=notrunc status=none
}

ensure_guest() {
  [ -f "$guest/.complete-$recipe" ] && return 0
  echo "wine32: extracting the i386 guest (wine32, libwine) into $guest"
  "${as_root[@]}" rm -rf "$guest" "$prefix"
  mkdir -p "$cache"
  "${as_root[@]}" mmdebstrap --quiet --variant=extract --mode=root --arch=i386 --include=wine32,libwine \
    bookworm "$guest" "$(host_sources)" >/dev/null 2>"$cache/guest.log" \
    || fail "extracting the i386 guest failed (see $cache/guest.log)"
  [ -x "$guest/usr/lib/wine/wine" ] || fail "the guest has no usr/lib/wine/wine"
  # Maintainer scripts did not run. user32 imports zlib1.dll, which libwine's
  # install step would have put among the builtin DLLs.
  local dlls="$guest/usr/lib/i386-linux-gnu/wine/i386-windows"
  [ -f "$guest/usr/i686-w64-mingw32/lib/zlib1.dll" ] || fail "the guest has no zlib1.dll"
  "${as_root[@]}" cp "$guest/usr/i686-w64-mingw32/lib/zlib1.dll" "$dlls/zlib1.dll"
  "${as_root[@]}" bash -c "$(declare -f mark_builtin); mark_builtin '$dlls/zlib1.dll'"
  # The guest's own loader cache, else its loader reads the host's.
  echo 'include /etc/ld.so.conf.d/*.conf' | "${as_root[@]}" tee "$guest/etc/ld.so.conf" >/dev/null
  "${as_root[@]}" ldconfig -r "$guest" || fail "building the guest's loader cache failed"
  "${as_root[@]}" touch "$guest/.complete-$recipe"
}

binfmt_entry_ok() {
  local entry="$binfmt_dir/$binfmt_name"
  [ -f "$entry" ] || return 1
  grep -qx enabled "$entry" || return 1
  grep -qx "interpreter $qemu" "$entry" || return 1
  grep -q '^flags: .*F' "$entry" || return 1
  # With F the kernel holds the file it opened at registration: a freshly
  # extracted qemu-i386 needs a new registration.
  [ "$qemu_renewed" = no ] || return 1
  return 0
}

# The entry is system-wide: two runs at once take turns under a lock, and
# what the kernel says of a registration ("File exists" when another run
# just made it) is never written where a caller reads a program's output.
ensure_binfmt() {
  if [ ! -f "$binfmt_dir/status" ]; then
    "${as_root[@]}" mount -t binfmt_misc binfmt_misc "$binfmt_dir" 2>/dev/null \
      || fail "binfmt_misc is not mounted on $binfmt_dir and mounting it failed"
  fi
  binfmt_entry_ok && return 0
  mkdir -p "$cache"
  exec 9>"$cache/binfmt.lock"
  flock 9
  if ! binfmt_entry_ok; then
    if [ -f "$binfmt_dir/$binfmt_name" ]; then
      echo -1 | "${as_root[@]}" tee "$binfmt_dir/$binfmt_name" >/dev/null 2>&1 || true
    fi
    echo ":$binfmt_name:M::$binfmt_magic:$binfmt_mask:$qemu:F" | "${as_root[@]}" tee "$binfmt_dir/register" \
      >/dev/null 2>&1 || true
    qemu_renewed=no
  fi
  flock -u 9
  exec 9>&-
  binfmt_entry_ok || fail "registering qemu-i386 with binfmt_misc failed: the entry $binfmt_name did not take"
}

wineserver_binary() {
  command -v wineserver64 2>/dev/null || echo /usr/lib/wine/wineserver64
}

wine_env() {
  export QEMU_LD_PREFIX="$guest"
  export WINEARCH=win32
  export WINEPREFIX="$prefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree=;mshtml="
}

# The server's socket lives in a folder of /tmp that the prefix names (this
# Wine writes the folder's name into PREFIX/wineserver), under the prefix's
# device and inode; it exists while a server runs.
server_running() {
  [ -f "$prefix/wineserver" ] || return 1
  local dir
  dir=$(printf '/tmp/%s/server-%x-%x' "$(cat "$prefix/wineserver")" "$(stat -c %d "$prefix")" "$(stat -c %i "$prefix")")
  [ -S "$dir/socket" ] && pgrep -x wineserver64 >/dev/null
}

# The server and the services Wine starts inherit the output of the process
# that started them: start them here with no output, so a caller reading a
# pipe is never kept waiting. The server leaves by itself after a minute idle.
start_services() {
  wine_env
  if [ ! -f "$prefix/.complete-$recipe" ]; then
    rm -rf "$prefix"
    echo "wine32: creating the Wine prefix $prefix"
  fi
  mkdir -p "$prefix"
  "$(wineserver_binary)" -p60 </dev/null >/dev/null 2>&1 8>&- || true
  # The first start fills the prefix (its own processes succeed); the program
  # started from here finds zlib1.dll only in system32, where libwine's
  # install step would have had wineboot put it.
  "$guest/usr/lib/wine/wine" wineboot.exe </dev/null >/dev/null 2>&1 8>&- || true
  local system32="$prefix/drive_c/windows/system32"
  [ -d "$system32" ] || fail "Wine did not create its prefix in $prefix (wineboot failed)"
  cp "$guest/usr/lib/i386-linux-gnu/wine/i386-windows/zlib1.dll" "$system32/zlib1.dll"
  "$guest/usr/lib/wine/wine" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 8>&- \
    || fail "Wine does not run programs in the guest (cmd.exe /c exit 0 failed)"
  touch "$prefix/.complete-$recipe"
}

# Runs its arguments holding the cache's lock (descriptor 8): tests started
# at once (ctest -j) with an empty cache would otherwise all extract into the
# same place and make the same prefix.  It is let go before the caller goes
# on; what is started meanwhile and outlives it (the server, Wine's
# services) is started with descriptor 8 closed.
locked() {
  mkdir -p "$cache"
  exec 8>"$cache/.lock"
  flock 8
  "$@"
  exec 8>&-
}

setup() {
  ensure_host_tools
  ensure_qemu
  ensure_guest
  ensure_binfmt
  server_running && [ -f "$prefix/.complete-$recipe" ] || start_services
}

case "${1:-}" in
  tools)
    ensure_host_tools
    ;;
  setup | start)
    locked setup
    ;;
  run)
    shift
    [ $# -ge 1 ] || fail "usage: wine32.sh run PROGRAM [ARGUMENTS]"
    locked setup
    wine_env
    exec "$guest/usr/lib/wine/wine" "$@"
    ;;
  x86_64)
    shift
    [ $# -ge 1 ] || fail "usage: wine32.sh x86_64 [QEMU ARGUMENTS] PROGRAM [ARGUMENTS]"
    locked ensure_host_tools
    locked ensure_qemu >&2
    exec "$qemu64" "$@"
    ;;
  stop)
    if [ -d "$prefix" ]; then
      wine_env
      "$(wineserver_binary)" -k </dev/null >/dev/null 2>&1 || true
    fi
    ;;
  *)
    echo "usage: wine32.sh tools | setup | run PROGRAM [ARGUMENTS] | x86_64 [QEMU ARGUMENTS] PROGRAM | start | stop" >&2
    exit 2
    ;;
esac
