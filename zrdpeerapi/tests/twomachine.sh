#!/usr/bin/env bash
# Two machines of the test bed, each running the probe on its own simulated radio: A finds
# B by name and MAC and links with push button; then a wrong PIN is refused on both sides.
# usage: twomachine.sh PROBE.exe     (exit 77 when the test bed cannot be made here)
set -uo pipefail
probe=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
testbed=$root/tools/testbed
"$testbed" check || exit 77
"$testbed" up >/dev/null || exit 1
trap '"$testbed" down >/dev/null 2>&1' EXIT

export ZRDPEERSIM_PORT=50321
on() { # machine, device name, probe arguments...
  local m=$1 name=$2; shift 2
  ZRDPEERSIM_DEVICENAME=$name ZRDPEERSIM_MACHINE=$name "$testbed" run "$m" "$probe" "$@"
}
fail() { echo "twomachine: $*" >&2; exit 1; }

# Make both prefixes first, at the same time: the first start of a prefix is slow.
"$testbed" run A cmd /c exit >/dev/null 2>&1 &
"$testbed" run B cmd /c exit >/dev/null 2>&1 &
wait

b_intf=02:1a:00:00:00:02

echo "push button link"
on B "Machine B" answer &
answer=$!
on A "Machine A" link "Machine B" "$b_intf"
a_rc=$?
wait "$answer"
b_rc=$?
[ "$a_rc" -eq 0 ] || fail "A: push-button link gave $a_rc"
[ "$b_rc" -eq 0 ] || fail "B: push-button link gave $b_rc"

echo "wrong PIN"
on B "Machine B" answer 87654325 &
answer=$!
on A "Machine A" link "Machine B" "$b_intf" 12345670
a_rc=$?
wait "$answer"
b_rc=$?
[ "$a_rc" -eq 2 ] || fail "A: wrong PIN gave $a_rc, not a refusal"
[ "$b_rc" -eq 2 ] || fail "B: wrong PIN gave $b_rc, not a refusal"
echo "twomachine: passed"
