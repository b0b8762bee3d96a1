#!/usr/bin/env bash
# Halcyx on both machines of the test bed, each remembering the other; B listens, Corvane's
# connect command on A links B, and A's status then reads connected, in the folder registered
# as the main job registers it. Exit 77 when no bed can be made.
# usage: TwoMachineTests.sh TESTBED EXE
set -uo pipefail
testbed=$1 exe=$2
build=$(cd "$(dirname "$exe")/.." && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
"$testbed" check || exit $?
# Halcyx needs a display for its window and tray icon: one of its own, so that the two trays
# never share a notification area with other tests' windows.
if [ -z "${CORVANE_TWOMACHINE_DISPLAY:-}" ]; then
  CORVANE_TWOMACHINE_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
trap '"$testbed" down >/dev/null 2>&1' EXIT
"$testbed" up >/dev/null || exit 1
export ZRDPEERSIM_PORT=50331
# The trays keep their own waits: scaled down, a remembered device's connect gives discovery a
# fraction of a second to list the peer, too little on a loaded machine.
export HALCYX_TIMING_SCALE=1
on() { # machine, program, arguments...
  local m=$1; shift
  ZRDPEERSIM_DEVICENAME="Machine $m" ZRDPEERSIM_MACHINE="Machine $m" "$testbed" run "$m" "$@" 2>&1 | sed -u "s/\r\$//; s/^/$m: /"
  return "${PIPESTATUS[0]}"
}
quiet() { # machine, program, arguments...: its output only, without the carriage returns
  local m=$1; shift
  ZRDPEERSIM_DEVICENAME="Machine $m" ZRDPEERSIM_MACHINE="Machine $m" "$testbed" run "$m" "$@" 2>/dev/null | tr -d '\r'
  return "${PIPESTATUS[0]}"
}
source "$root/tools/run-steps/folder.sh"
# A machine's device MAC: its wireless0 MAC with bit 1 of the first byte flipped.
device_mac() {
  local m
  m=$(ip -n "${TESTBED_NAME}$1" -o link show wireless0 | grep -o 'link/ether [0-9a-f:]*' | cut -d' ' -f2)
  printf '%02x%s' $((0x${m:0:2} ^ 2)) "${m:2}"
}
mac_a=$(device_mac A) mac_b=$(device_mac B)
echo "device MACs: A $mac_a, B $mac_b"

"$testbed" run A cmd /c exit >/dev/null 2>&1 &
"$testbed" run B cmd /c exit >/dev/null 2>&1 &
wait
PEER_MAC=$mac_b PEER_NAME="Machine B" on A "$exe" --gtest_color=no --gtest_filter=TwoMachineCorvane.Seed || exit 1
PEER_MAC=$mac_a PEER_NAME="Machine A" on B "$exe" --gtest_color=no --gtest_filter=TwoMachineCorvane.Seed || exit 1
pids=()
stop_trays() {
  for m in A B; do on "$m" "$build/tray/halcyxprobe.exe" stop 30000; done
  for p in "${pids[@]}"; do wait "$p"; done
  pids=()
}
for m in A B; do
  on "$m" "$build/tray/Halcyx.exe" &
  pids+=($!)
done
# The available icon: the radio is up, so that B's listen command finds its adapter (the
# command's wait for it is short at the tests' scale).
for m in A B; do
  on "$m" "$build/tray/halcyxprobe.exe" show 60000 101 || { echo "FAILED: no available Halcyx on $m"; stop_trays; exit 1; }
done
# B answers a remembered device's request only while it listens (its menu's listen command).
driver=$build/tools/windriver/windriver.exe
mainB=$(quiet B "$driver" find --title CHalcyxMainWindow --wait 10000)
quiet B "$driver" post "$mainB" 0x111 104 0 >/dev/null &&
  on B "$exe" --gtest_color=no --gtest_filter=TwoMachineCorvane.Listening ||
  { echo "FAILED: B does not listen"; stop_trays; exit 1; }
echo "B: listens"
out=$(PEER_MAC=$mac_b PEER_NAME="Machine B" on A "$exe" --gtest_color=no --gtest_filter=TwoMachineCorvane.Connect)
rc=$?
echo "$out"
# The folder as the main job shows it: the registered library, its rows and B's status.
rows=$(folder_rows A)
rows_rc=$?
echo "$rows"
stop_trays
[ $rc -eq 0 ] || { echo "FAILED: Corvane's connect on A"; exit 1; }
[ $rows_rc -eq 0 ] && grep -qix "A: folder row: Machine B | $mac_b | connected" <<<"$rows" ||
  { echo "FAILED: A's folder does not show Machine B connected"; exit 1; }
echo "passed: Corvane's connect on A linked B, and A's folder shows it connected"
