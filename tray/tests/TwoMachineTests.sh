#!/usr/bin/env bash
# Runs the link between the two machines of its test bed: B answers, A links; exactly one
# of them must end as the group owner. Exit 77 when no test bed can be made.
# usage: TwoMachineTests.sh TESTBED EXE
set -uo pipefail
testbed=$1 exe=$2
"$testbed" check || exit $?
trap '"$testbed" down >/dev/null 2>&1' EXIT
"$testbed" up >/dev/null || exit 1
export ZRDPEERSIM_PORT=50321
on() { # machine, device name, test
  ZRDPEERSIM_DEVICENAME=$2 ZRDPEERSIM_MACHINE=$2 "$testbed" run "$1" "$exe" --gtest_color=no --gtest_filter="TwoMachine.$3"
}
# The first start of a prefix is slow: make both at once.
"$testbed" run A cmd /c exit >/dev/null 2>&1 &
"$testbed" run B cmd /c exit >/dev/null 2>&1 &
wait

outb=$(mktemp) outa=$(mktemp)
on B "Machine B" Answer >"$outb" 2>&1 &
answer=$!
on A "Machine A" Link >"$outa" 2>&1
a_rc=$?
wait "$answer"
b_rc=$?
echo "== A"; cat "$outa"; echo "== B"; cat "$outb"
owners=$(cat "$outa" "$outb" | grep -c '^LOCALGO=1')
clients=$(cat "$outa" "$outb" | grep -c '^LOCALGO=0')
rm -f "$outa" "$outb"
[ $a_rc -eq 0 ] && [ $b_rc -eq 0 ] || { echo "FAILED: A $a_rc, B $b_rc"; exit 1; }
[ "$owners" -eq 1 ] && [ "$clients" -eq 1 ] || { echo "FAILED: $owners group owners, $clients clients"; exit 1; }
echo "passed: one group owner, one client"
