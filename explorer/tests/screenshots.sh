#!/usr/bin/env bash
# One PNG of each page of the device properties sheet, for people (tests assert nothing here).
# usage: explorer/tests/screenshots.sh OUTDIR   (after tools/test has built into ./build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
out=$(realpath -m "$1")
mkdir -p "$out"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
prefix=$build/wineprefix-shots
export HALCYX_TIMING_SCALE=0.02
driver=$build/tools/windriver/windriver.exe
run() { "$root/tools/wine-run" "$prefix" "$@"; }
title="Wi-Fi Direct Properties"
run "$build/explorer/explorer_sheet_show.exe" &
show=$!
hwnd=$(run "$driver" find --title "$title" --wait 20000)
"$root/tools/screenshot" "$prefix" "$title" "$out/device-general.png"
run "$driver" send "$hwnd" 0x465 1 0 >/dev/null  # PSM_SETCURSEL: the PIN page
"$root/tools/screenshot" "$prefix" "$title" "$out/device-pin.png"
run "$driver" press "$hwnd" 5 >/dev/null           # PSBTN_CANCEL
wait "$show"
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
echo "$out/device-general.png $out/device-pin.png"
