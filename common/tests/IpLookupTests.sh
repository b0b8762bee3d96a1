#!/usr/bin/env bash
# Runs the address look-up tests on machine A of their own test bed, one suite per state
# of A's neighbour table (see IpLookupTests.cpp). Exit 77 when no test bed can be made.
# usage: IpLookupTests.sh TESTBED EXE [gtest arguments]
set -uo pipefail
testbed=$1 exe=$2
shift 2
export TESTBED_NAME=${TESTBED_NAME:-wfdip}
export TESTBED_HOST_B=android-1234.local

"$testbed" check || exit $?
trap '"$testbed" down' EXIT
set -e
"$testbed" up >/dev/null

a=${TESTBED_NAME}A
cat >>"/etc/netns/$a/hosts" <<'EOF'
192.168.49.4	printer-4 phone-4
192.168.49.9	static-phone
10.77.0.2	lan-phone
EOF
# Two more adapters on A: lan0, whose neighbours are not on the Wi-Fi Direct link, and
# wlan802, without an address until the last suite.
ip -n "$a" link add lan0 type veth peer name wlan802
ip -n "$a" addr add 10.77.0.1/24 dev lan0
ip -n "$a" link set lan0 up
ip -n "$a" link set wlan802 up
ip -n "$a" neigh replace 10.77.0.2 lladdr 02:1a:00:00:00:77 dev lan0 nud reachable
ip -n "$a" neigh replace 192.168.49.9 lladdr 02:1a:00:00:00:09 dev wireless0 nud permanent
set +e

# The first program in a machine makes its prefix and starts its wineserver.
echo "ip_lookup: starting Wine in machine A (up to a minute the first time)"
"$testbed" run A cmd /c exit >/dev/null 2>&1

failed=0
suite() {
  local name=$1 out
  shift
  echo "== $name"
  out=$("$testbed" run A "$exe" --gtest_color=no --gtest_filter="$name.*" "$@" 2>&1)
  local rc=$?
  echo "$out"
  # A filter that matches nothing would pass silently.
  if [ $rc -ne 0 ] || ! grep -Eq '^\[  PASSED  \] [1-9]' <<<"$out"; then
    echo "FAILED: $name"
    failed=1
  fi
}
fake_peer() {
  ip -n "$a" neigh replace "$1" lladdr "$2" dev "$3" nud reachable
}

suite IpLookupNoPeer "$@"

# Machine B becomes a neighbour the real way: A sends it a datagram (it is dropped).
echo "ip_lookup: waiting for machine B to become A's neighbour (up to 5 s)"
"$testbed" run A bash -c 'echo probe >/dev/udp/192.168.49.2/9'
for _ in $(seq 50); do
  ip -n "$a" neigh show 192.168.49.2 dev wireless0 | grep -q REACHABLE && break
  sleep 0.1
done
suite IpLookupOnePeer "$@"

fake_peer 192.168.49.3 02:1a:00:00:00:03 wireless0
fake_peer 192.168.49.4 02:1a:00:00:00:04 wireless0
suite IpLookupTwoPeers "$@"

ip -n "$a" -4 addr flush dev wireless0
ip -n "$a" addr add 192.168.50.1/24 dev wlan802
fake_peer 192.168.50.2 02:1a:00:00:00:50 wlan802
suite IpLookupSecondPass "$@"

exit $failed
