#!/usr/bin/env bash
# A step of tools/run, also run by the test suite: on the two machines, Halcyx on A adds B
# through its add-device wizard and B's user accepts through the request dialog; both end
# connected and remembering each other.
# usage: wizard.sh BUILD_FOLDER      (exit 77 where the test bed cannot be made)
set -uo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
testbed=$root/tools/testbed
# Halcyx needs a display for its window and the notification area: one of its own, so that
# the two trays never share a notification area with other programs' windows.
if [ -z "${WIZARD_STEP_DISPLAY:-}" ]; then
  WIZARD_STEP_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
if ! "$testbed" check >/dev/null 2>&1; then
  echo "wizard: skipped (the two machines need root or network-namespace rights)"
  exit 77
fi
export TESTBED_NAME=${TESTBED_NAME:-wfdrun} TESTBED_DIR=${TESTBED_DIR:-$build/run-testbed}
export ZRDPEERSIM_PORT=50321
declare -A mac=([A]=${TESTBED_MAC_A:-02:1a:00:00:00:01} [B]=${TESTBED_MAC_B:-02:1a:00:00:00:02})
declare -A peer=([A]=B [B]=A)
halcyx=$build/tray/Halcyx.exe
[ -f "$build/dist/Halcyx.exe" ] && halcyx=$build/dist/Halcyx.exe
driver=$build/tools/windriver/windriver.exe probe=$build/tray/halcyxprobe.exe
pids=()
# shellcheck source=lib.sh
. "$root/tools/run-steps/lib.sh"
# shellcheck source=wizard-add.sh
. "$root/tools/run-steps/wizard-add.sh"
cleanup() {
  for p in "${pids[@]}"; do running "$p" && kill "$p" 2>/dev/null; done
  "$testbed" down >/dev/null 2>&1
}
trap cleanup EXIT

"$testbed" up >/dev/null || { echo "wizard: the test bed could not be made"; exit 1; }
# The first start of a prefix is slow: make both at once.
"$testbed" run A cmd /c exit >/dev/null 2>&1 &
"$testbed" run B cmd /c exit >/dev/null 2>&1 &
wait
# Neither machine knows the other yet (an earlier step may have left them remembering).
for m in A B; do
  quiet "$m" reg delete "$WZ_DEVICES_KEY\\$(devmac "${peer[$m]}")" /f >/dev/null 2>&1
  echo "$m: does not remember Machine ${peer[$m]}"
done
for m in A B; do
  on "$m" "$halcyx" &
  pids+=($!)
done
for m in A B; do
  on "$m" "$probe" show 120000 >/dev/null || { echo "$m: Halcyx shows no window or tray icon"; exit 1; }
  echo "$m: Halcyx is running"
done

wizard_add A B
added=$?
stopped=1
for m in A B; do on "$m" "$probe" stop 30000 || stopped=0; done
for p in "${pids[@]}"; do until_gone "$p" 30 || kill "$p" 2>/dev/null; done
pids=()
if [ $added = 0 ] && [ $stopped = 1 ]; then
  echo "wizard: passed: A added B through the add-device wizard, B accepted; both remember each other"
  exit 0
fi
echo "wizard: failed: $([ $added = 0 ] || echo "the add-device wizard from A to B")$([ $added = 0 ] || [ $stopped = 1 ] || echo "; ")$([ $stopped = 1 ] || echo "a clean stop of Halcyx")"
exit 1
