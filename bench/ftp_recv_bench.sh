#!/usr/bin/env bash
# One large file over the test bed's link into a Wine process of machine B: first a plain
# TCP receiver, then the receive server with curl as the sender, reporting to a stand-in sink
# or ("page") to the real progress page shown under Xvfb; prints both rates, their ratio and
# the server's private memory, and checks the stored file.
# usage: bench/ftp_recv_bench.sh [size, default 4608M] [sink|page]
#        (after building ftp_recv_bench, and recv_page_bench for "page")
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-4608M} sink=${2:-sink}
exe=$root/build/bench/ftp_recv_bench.exe
if [ "$sink" = page ]; then
  [ -n "${DISPLAY:-}" ] || exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
  serve=("$root/build/transfer/recv_page_bench.exe")
else
  serve=("$exe" serve)
fi
export TESTBED_NAME=${TESTBED_NAME:-wfdbench} TESTBED_DIR=$root/build/testbed/bench
testbed=$root/tools/testbed
"$testbed" check
work=$(mktemp -d)
folder_unix=$TESTBED_DIR/B/prefix/drive_c/benchrecv
cleanup() { "$testbed" down >/dev/null 2>&1 || true; rm -rf "$work" "$folder_unix"; }
trap cleanup EXIT
"$testbed" up >/dev/null
truncate -s "$size" "$work/big.bin" # sparse: the sender reads zeros at memory speed

wait_listening() { for _ in $(seq 600); do grep -q 'bench: listening' "$1" && return; sleep 0.1; done; cat "$1"; exit 1; }

"$testbed" run B "$exe" raw 49300 >"$work/raw.log" 2>&1 &
wait_listening "$work/raw.log"
"$testbed" run A python3 -c '
import socket, sys
s = socket.create_connection(("192.168.49.2", 49300))
with open(sys.argv[1], "rb") as f:
    s.sendfile(f)
s.close()' "$work/big.bin"
wait
"$testbed" run B "${serve[@]}" 'C:\benchrecv' 192.168.49.1 >"$work/ftp.log" 2>&1 &
wait_listening "$work/ftp.log"
"$testbed" run A curl -sS --user anonymous:guestuser@ -T "$work/big.bin" ftp://192.168.49.2:21/
wait
cat "$work/raw.log" "$work/ftp.log"
raw=$(sed -n 's/.*= \([0-9.]*\) MiB\/s.*/\1/p' "$work/raw.log")
ftp=$(sed -n 's/.*complete.*= \([0-9.]*\) MiB\/s.*/\1/p' "$work/ftp.log")
peak=$(sed -n 's/.*complete.*peak private \([0-9.]*\) MiB.*/\1/p' "$work/ftp.log")
stored=$(stat -c %s "$folder_unix/big.bin")
want=$(stat -c %s "$work/big.bin")
echo "bench: ratio $(python3 -c "print(round($ftp / $raw, 3))"), stored $stored of $want bytes"
cmp -s <(head -c 0 /dev/null) <(tr -d '\0' <"$folder_unix/big.bin" | head -c 1) || { echo "bench: stored file is not all zeros"; exit 1; }
[ "$stored" = "$want" ] && python3 -c "import sys; sys.exit(0 if $ftp >= 0.9 * $raw and $peak < 64 else 1)"
