#!/usr/bin/env bash
# Checks the client scripts and the reference server against each other on loopback: every
# case of ftpcases.py against refserver.py, and each of refserver.py's refusals.
# usage: selftest.sh
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
py=/usr/bin/python3
work=$(mktemp -d)
server=
cleanup() { [ -z "$server" ] || kill "$server" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

free_port() { $py -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Starts the reference server with the given switches; waits until it listens.
start() {
  [ -z "$server" ] || { kill "$server"; wait "$server" 2>/dev/null; }
  port=$(free_port)
  rm -rf "$work/root"; mkdir -p "$work/root"
  # Emptied here, not by the redirection below: that runs in the started process, and the wait
  # could meet the previous server's "listening" first.
  : >"$work/log"
  $py "$here/refserver.py" --root "$work/root" --port "$port" --passive-ports any "$@" >"$work/log" 2>&1 &
  server=$!
  for _ in $(seq 300); do grep -q "listening on 127.0.0.1:$port\$" "$work/log" 2>/dev/null && return; sleep 0.1; done
  echo "selftest: refserver did not start"; cat "$work/log"; exit 1
}

failed=0
cases() { $py "$here/ftpcases.py" 127.0.0.1 "$port" "$work/root" "$@" || failed=1; }

start --data-timeout 2
cases --stall-wait 20
for switch in refuse-allo refuse-stor refuse-login; do
  start --$switch
  cases --clients none --cases $switch
done
start --close-data-after 100000
cases --clients none --cases data-cut
exit $failed
