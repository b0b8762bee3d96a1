#!/usr/bin/env bash
# The tray's responder on its own test bed: machine A answers on UDP 1028 (ResponderOnA)
# while a Linux script sends it hostile datagrams from A's own namespace (no peer of A)
# and from B's (its linked peer); B asks (AskerOnB) before and after each hostile round.
# Exit 77 when no test bed can be made.  usage: ResponderTwoMachineTests.sh TESTBED EXE
set -uo pipefail
testbed=$1 exe=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
hostile_script=$here/../../transfer/tests/hostile_datagrams.py
export TESTBED_NAME=${TESTBED_NAME:-wfdrsp}

"$testbed" check || exit $?
answer_pid=
stop() {
  [ -z "$answer_pid" ] || kill "$answer_pid" 2>/dev/null || true
  "$testbed" down
}
trap stop EXIT
set -e
"$testbed" up >/dev/null
set +e

log=$(mktemp)
"$testbed" run A "$exe" --gtest_color=no --gtest_filter='ResponderOnA.*' >"$log" 2>&1 &
answer_pid=$!
bound=0
for _ in $(seq 600); do
  if "$testbed" run A ss -Huln 'sport = :1028' 2>/dev/null | grep -q 1028; then bound=1; break; fi
  sleep 0.1
done
[ $bound = 1 ] || { echo "FAILED: machine A never bound UDP 1028"; cat "$log"; exit 1; }

failed=0
ask() {
  local out rc
  out=$("$testbed" run B "$exe" --gtest_color=no --gtest_filter='AskerOnB.*' 2>&1)
  rc=$?
  echo "$out"
  if [ $rc -ne 0 ] || ! grep -Eq '^\[  PASSED  \] 2' <<<"$out"; then
    echo "FAILED: AskerOnB"
    failed=1
  fi
}
hostile() { # machine
  "$testbed" run "$1" python3 "$hostile_script" 192.168.49.1 || failed=1
}

ask
# B has talked to A now: A is in B's neighbour table.
out=$("$testbed" run B "$exe" --gtest_color=no --gtest_filter='ReceiveOnB.*' 2>&1)
echo "$out"
grep -Eq '^\[  PASSED  \] 1' <<<"$out" || { echo "FAILED: ReceiveOnB"; failed=1; }
hostile A
ask
hostile B
hostile A
ask

"$testbed" run B python3 -c '
import socket
socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto("BYE".encode("utf-16-le"), ("192.168.49.1", 1029))'
wait "$answer_pid"
rc=$?
answer_pid=
echo "== machine A"
cat "$log"
if [ $rc -ne 0 ] || ! grep -Eq '^\[  PASSED  \] 1' "$log"; then
  echo "FAILED: ResponderOnA"
  failed=1
fi
rm -f "$log"
exit $failed
