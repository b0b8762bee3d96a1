#!/usr/bin/env bash
# A step of tools/run, also run by the test suite: on the two machines, Halcyx on A adds B
# through its add-device wizard and B's user accepts through the request dialog; both end
# connected and remembering each other.
# usage: wizard.sh BUILD_FOLDER      (exit 77 where the test bed cannot be made)
set -uo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
# Halcyx needs a display for its window and the notification area: one of its own, so that
# the two trays never share a notification area with other programs' windows.
if [ -z "${WIZARD_STEP_DISPLAY:-}" ]; then
  WIZARD_STEP_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
# shellcheck source=road-lib.sh
. "$root/tools/run-steps/road-lib.sh"
if ! "$testbed" check >/dev/null 2>&1; then
  echo "wizard: skipped (the two machines need root or network-namespace rights)"
  exit 77
fi
pids=()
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
forget_each_other
start_trays || exit 1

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
