#!/usr/bin/env bash
# Runs a Windows program under 64-bit Wine with a prefix inside the build tree
# (--stop: stops that prefix's server instead).
# The prefix's server is started first, detached and kept a minute after its
# last program, never as a child of a program run under limits; the services
# Wine starts with it inherit the output of what starts them, so they are
# started here with none, and a caller reading a pipe is never kept waiting.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$here/build/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
mkdir -p "$WINEPREFIX"
if [ "${1:-}" = --stop ]; then  # stops the prefix's server and services
  exec /usr/lib/wine/wineserver64 -k
fi
if /usr/lib/wine/wineserver64 -p60 </dev/null >/dev/null 2>&1; then
  /usr/lib/wine/wine64 cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 || true
fi
exec /usr/lib/wine/wine64 "$@"
