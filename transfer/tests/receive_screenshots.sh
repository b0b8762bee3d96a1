#!/usr/bin/env bash
# Saves the receive wizards as PNGs: the wait page, and the progress page receiving, waiting for
# more and after a failed file, with long names in the list. tools/screens runs it too.
# usage: receive_screenshots.sh [OUT FOLDER]     (under Xvfb: xvfb-run -a transfer/tests/receive_screenshots.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
out=${1:-$build/screenshots}
prefix=$build/screenshot-prefix
mkdir -p "$out"
exe=$build/transfer/receive_show.exe
said=$(mktemp)
trap 'rm -f "$said"; WINEPREFIX=$prefix wineserver -k 2>/dev/null || true' EXIT
for state in wait receiving waiting failed; do
  "$root/tools/wine-run" "$prefix" "$exe" "$state" >"$said" 2>/dev/null &
  pid=$!
  # A fresh prefix is made by the first run: that takes a while.
  for _ in $(seq 1800); do grep -q "ready\|not shown" "$said" && break; sleep 0.1; done
  grep -q "ready" "$said" || echo "receive-$state: the page did not show its state; saved as it is"
  "$root/tools/screenshot" "$prefix" "Wi-Fi Direct File Transfer" "$out/receive-$state.png"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  echo "saved $out/receive-$state.png"
done
