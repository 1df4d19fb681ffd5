#!/usr/bin/env bash
# Runs a Windows program under Wine on an X screen of its own (Xvfb) of
# DEPTH bits per pixel.  The prefix's server and services are stopped before
# and after: they start on this screen, and no later program finds them tied
# to a screen that is gone.
#   with_display.sh DEPTH STOP-COMMAND... -- RUNNER... PROGRAM [ARGUMENTS]
set -uo pipefail
depth=$1
shift
stop=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  stop+=("$1")
  shift
done
shift
"${stop[@]}" >/dev/null 2>&1 || true
status=0
xvfb-run -a -s "-screen 0 1024x768x$depth" "$@" || status=$?
"${stop[@]}" >/dev/null 2>&1 || true
exit "$status"
