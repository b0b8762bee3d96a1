#!/usr/bin/env bash
# The receive benchmark with the real progress page as the server's sink: a plain TCP receiver
# first (bench/ftp_recv_bench raw), then the server reporting to the page, curl as the sender,
# in the same run; prints both rates, their ratio and the private memory.
# usage: xvfb-run -a transfer/tests/recv_page_bench.sh [size, default 1G]  (after building both)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
size=${1:-1G}
raw_exe=$root/build/bench/ftp_recv_bench.exe
page_exe=$root/build/transfer/recv_page_bench.exe
export TESTBED_NAME=${TESTBED_NAME:-wfdrxbench} TESTBED_DIR=$root/build/testbed/rxbench
testbed=$root/tools/testbed
"$testbed" check
work=$(mktemp -d)
folder_unix=$TESTBED_DIR/B/prefix/drive_c/benchrecv
cleanup() { "$testbed" down >/dev/null 2>&1 || true; rm -rf "$work" "$folder_unix"; }
trap cleanup EXIT
"$testbed" up >/dev/null
truncate -s "$size" "$work/big.bin"
wait_listening() { for _ in $(seq 600); do grep -q 'bench: listening' "$1" && return; sleep 0.1; done; cat "$1"; exit 1; }

"$testbed" run B "$raw_exe" raw 49300 >"$work/raw.log" 2>&1 &
wait_listening "$work/raw.log"
"$testbed" run A python3 -c '
import socket, sys
s = socket.create_connection(("192.168.49.2", 49300))
with open(sys.argv[1], "rb") as f:
    s.sendfile(f)
s.close()' "$work/big.bin"
wait
"$testbed" run B "$page_exe" 'C:\benchrecv' 192.168.49.1 >"$work/page.log" 2>&1 &
wait_listening "$work/page.log"
"$testbed" run A curl -sS --user anonymous:guestuser@ -T "$work/big.bin" ftp://192.168.49.2:21/
wait
cat "$work/raw.log" "$work/page.log"
raw=$(sed -n 's/.*= \([0-9.]*\) MiB\/s.*/\1/p' "$work/raw.log")
page=$(sed -n 's/.*page complete.*= \([0-9.]*\) MiB\/s.*/\1/p' "$work/page.log")
peak=$(sed -n 's/.*page complete.*peak private \([0-9.]*\) MiB.*/\1/p' "$work/page.log")
echo "bench: page/raw ratio $(python3 -c "print(round($page / $raw, 3))")"
python3 -c "import sys; sys.exit(0 if $page >= 0.9 * $raw and $peak < 64 else 1)"
