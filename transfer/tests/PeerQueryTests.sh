#!/usr/bin/env bash
# Peer queries on their own test bed: machine A answers on UDP 1028 (the PeerAnswer suite)
# while a Linux script in A's namespace sends it hostile datagrams; machine B asks (PeerAsk)
# before and after each hostile round. Exit 77 when no test bed can be made.
# usage: PeerQueryTests.sh TESTBED EXE [gtest arguments]
set -uo pipefail
testbed=$1 exe=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
export TESTBED_NAME=${TESTBED_NAME:-wfdpq}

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
"$testbed" run A "$exe" --gtest_color=no --gtest_filter='PeerAnswer.*' "$@" >"$log" 2>&1 &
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
  out=$("$testbed" run B "$exe" --gtest_color=no --gtest_filter='PeerAsk.*:PeerAskWrapper.*' "$@" 2>&1)
  rc=$?
  echo "$out"
  if [ $rc -ne 0 ] || ! grep -Eq '^\[  PASSED  \] [1-9]' <<<"$out"; then
    echo "FAILED: PeerAsk"
    failed=1
  fi
}
hostile() {
  "$testbed" run A python3 "$here/hostile_datagrams.py" 192.168.49.1 || failed=1
}

ask "$@"
hostile
ask "$@"
hostile
hostile
ask "$@"

"$testbed" run B python3 -c '
import socket
socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto("BYE".encode("utf-16-le"), ("192.168.49.1", 1028))'
wait "$answer_pid"
rc=$?
answer_pid=
echo "== machine A"
cat "$log"
if [ $rc -ne 0 ] || ! grep -Eq '^\[  PASSED  \] 1' "$log"; then
  echo "FAILED: PeerAnswer"
  failed=1
fi
rm -f "$log"
exit $failed
