#!/usr/bin/env bash
# Standard FTP clients (curl, lftp, Python's ftplib) in machine A upload to our receive server
# under Wine in machine B; the stored files are checked by hash, and a data connection from a
# second address of A must not be taken. Exit 77 when no test bed can be made.
# usage: FTPServerTestbed.sh TESTBED EXE
set -uo pipefail
testbed=$1 exe=$2
here=$(cd "$(dirname "$0")" && pwd)
export TESTBED_NAME=${TESTBED_NAME:-wfdftp}
dir=${TESTBED_DIR:?}
# Longer scaled waits than the unit tests: standard clients under load pause now and then.
export HALCYX_TIMING_SCALE=0.1

"$testbed" check || exit $?
serve_pid=
stop() {
  [ -z "$serve_pid" ] || kill "$serve_pid" 2>/dev/null || true
  "$testbed" down
}
trap stop EXIT
set -e
"$testbed" up >/dev/null
set +e

folder_unix=$dir/B/prefix/drive_c/ftprecv
stop_unix=$dir/B/prefix/drive_c/ftprecv.stop
rm -rf "$folder_unix" "$stop_unix"
log=$(mktemp)
"$testbed" run B "$exe" 'C:\ftprecv' 192.168.49.1 'C:\ftprecv.stop' >"$log" 2>&1 &
serve_pid=$!
for _ in $(seq 600); do grep -q 'serve: listening' "$log" && break; sleep 0.1; done
grep -q 'serve: listening' "$log" || { echo "FAILED: the server did not start"; cat "$log"; exit 1; }

failed=0
"$testbed" run A python3 "$here/ftpclients/ftpcases.py" 192.168.49.2 21 "$folder_unix" \
  --stall-wait 20 --timeout 60 || failed=1
ip -n "${TESTBED_NAME}A" addr add 192.168.49.11/24 dev wireless0
"$testbed" run A python3 "$here/ftpclients/ftpcases.py" 192.168.49.2 21 "$folder_unix" \
  --cases foreign-data --foreign-source 192.168.49.11 --stall-wait 20 || failed=1

touch "$stop_unix"
wait "$serve_pid"
rc=$?
serve_pid=
echo "== machine B"
cat "$log"
grep -q 'serve: stopped' "$log" && [ $rc -eq 0 ] || { echo "FAILED: the server did not stop cleanly"; failed=1; }
# The stalled file was reported failed, and no file was reported both ways.
grep -q 'serve: failed ftplib-stall' "$log" || { echo "FAILED: the stalled file was not reported failed"; failed=1; }
rm -f "$log"
exit $failed
