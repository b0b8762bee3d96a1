#!/usr/bin/env bash
# A step of tools/run: Halcyx on both simulated machines of the test bed; prints what each
# shows (window, tray icon, status), then stops both cleanly.
# usage: halcyx.sh BUILD_FOLDER      (skipped, exit 0, where the test bed cannot be made)
set -uo pipefail
build=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
testbed=$root/tools/testbed
# Halcyx needs a display for its window and the notification area.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
if ! "$testbed" check; then
  echo "run: skipped Halcyx on the two machines (they need root or network-namespace rights, see above)"
  exit 0
fi
# The machines of the two-machine step before: their prefixes already exist.
export TESTBED_NAME=${TESTBED_NAME:-wfdrun} TESTBED_DIR=${TESTBED_DIR:-$build/run-testbed}
"$testbed" up >/dev/null || exit 1
trap '"$testbed" down >/dev/null 2>&1' EXIT
export ZRDPEERSIM_PORT=50321
on() { # machine, program, arguments...; each line of output names the machine
  local m=$1; shift
  ZRDPEERSIM_DEVICENAME="Machine $m" ZRDPEERSIM_MACHINE="Machine $m" "$testbed" run "$m" "$@" 2>&1 |
    sed -u "s/\r\$//; s/^/$m: /"
  return "${PIPESTATUS[0]}"
}
fail() { echo "run: Halcyx: $*" >&2; exit 1; }

"$testbed" run A cmd /c exit >/dev/null 2>&1 &
"$testbed" run B cmd /c exit >/dev/null 2>&1 &
wait
echo "run: starting Halcyx on machines A and B"
pids=()
for m in A B; do
  on "$m" "$build/tray/Halcyx.exe" &
  pids+=($!)
done
for m in A B; do
  on "$m" "$build/tray/halcyxprobe.exe" show 60000 || fail "machine $m: no window or no tray icon"
done
for m in A B; do
  on "$m" "$build/tray/halcyxprobe.exe" stop 30000 || fail "machine $m: did not stop cleanly"
done
for p in "${pids[@]}"; do wait "$p" || fail "a Halcyx ended with an error"; done
echo "run: passed: Halcyx on both machines"
