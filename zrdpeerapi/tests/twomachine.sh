#!/usr/bin/env bash
# Two machines of the test bed, each running the probe on its own simulated radio: A finds
# B by name and MAC and links with push button; a wrong PIN is refused on both sides, and
# the right one links.
# usage: twomachine.sh PROBE.exe     (exit 77 when the test bed cannot be made here)
set -uo pipefail
probe=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
testbed=$root/tools/testbed
"$testbed" check || exit 77
"$testbed" up >/dev/null || exit 1
trap '"$testbed" down >/dev/null 2>&1' EXIT

export ZRDPEERSIM_PORT=50321
on() { # machine, device name, probe arguments...; each line of output names the machine
  local m=$1 name=$2 rc; shift 2
  ZRDPEERSIM_DEVICENAME=$name ZRDPEERSIM_MACHINE=$name "$testbed" run "$m" "$probe" "$@" 2>&1 |
    sed -u "s/\r\$//; s/^/$m: /"
  return "${PIPESTATUS[0]}"
}
fail() { echo "twomachine: $*" >&2; exit 1; }

# Make both prefixes first, at the same time: the first start of a prefix is slow.
echo "twomachine: starting Wine in machines A and B (up to a minute the first time)"
"$testbed" run A cmd /c exit >/dev/null 2>&1 &
"$testbed" run B cmd /c exit >/dev/null 2>&1 &
wait

b_intf=02:1a:00:00:00:02

# One link attempt: B answers (with its PIN, if any) while A links (showing its PIN, if any);
# both sides must end with the expected probe result.
passed=()
attempt() { # title, expected result, B's PIN, A's PIN
  local title=$1 want=$2 b_pin=$3 a_pin=$4 answer a_rc b_rc
  if [ "$want" -eq 2 ]; then echo "twomachine: $title (a refusal is expected)"; else echo "twomachine: $title"; fi
  on B "Machine B" answer $b_pin &
  answer=$!
  on A "Machine A" link "Machine B" "$b_intf" $a_pin
  a_rc=$?
  wait "$answer"
  b_rc=$?
  [ "$a_rc" -eq "$want" ] || fail "A: $title gave $a_rc, not $want"
  [ "$b_rc" -eq "$want" ] || fail "B: $title gave $b_rc, not $want"
  if [ "$want" -eq 2 ]; then
    echo "twomachine: $title refused on both machines, as expected"
    passed+=("$title refused")
  else
    passed+=("$title")
  fi
}

attempt "push button link" 0 "" ""
attempt "wrong PIN" 2 87654325 12345670
attempt "right PIN" 0 12345670 12345670
summary=$(IFS=,; echo "${passed[*]}")
echo "twomachine: passed: ${summary//,/, }"
