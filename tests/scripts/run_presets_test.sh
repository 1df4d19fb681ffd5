#!/usr/bin/env bash
# scripts/run_presets.sh with a stand-in ctest that fails one preset: every
# preset is still run, and the run fails whichever preset comes last; with
# none failing it passes.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/ctest" <<'STUB'
#!/usr/bin/env bash
echo "$2" >>"$KO_STUB_LOG"
[ "$2" != "${KO_STUB_FAILS:-}" ]
STUB
chmod +x "$work/bin/ctest"
export KO_STUB_LOG="$work/calls"
run() {
  : >"$KO_STUB_LOG"
  PATH="$work/bin:$PATH" KO_STUB_FAILS="$1" "$root/scripts/run_presets.sh" native win64 win32 >/dev/null 2>&1
}
for failing in native win64 win32; do
  if run "$failing"; then
    echo "FAULT: the run passed though $failing failed"
    exit 1
  fi
  [ "$(tr '\n' ' ' <"$KO_STUB_LOG")" = "native win64 win32 " ] || { echo "FAULT: not every preset ran"; exit 1; }
done
run none || { echo "FAULT: the run failed though every preset passed"; exit 1; }
echo "a failing preset fails the run, wherever it comes"
