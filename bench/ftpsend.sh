#!/usr/bin/env bash
# The send benchmark on a test bed of its own: our client in machine A sending to our receive
# server under Wine in machine B (when it is built) and to pyftpdlib there, with the baselines
# measured in the same run on the same link: raw TCP between two Wine processes, and curl to
# pyftpdlib. Each run also gives the CPU seconds per GiB of its sender and receiver, and of
# each machine's wineserver, from the processes' own times.
# usage: bench/ftpsend.sh [BUILD_DIR]   (needs root, like the test bed)
# The sent files are sparse; the received ones live in memory (/dev/shm) one at a time, so
# the largest needs 4.5 GiB of free memory. SIZES=small,1 leaves the 4.5 GiB file out;
# 4 adds a file of 4 GiB exactly. PIN=1: each machine on one CPU of its own (bench/pin.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bench=$build/bench/ftp_send_bench.exe
serve=$build/transfer/ftpserver_testbed_tests.exe
testbed=$root/tools/testbed
export TESTBED_NAME=${TESTBED_NAME:-wfdsendb} TESTBED_DIR=$build/testbed/sendbench
[ -x "$bench" ] || cmake --build "$build" --target ftp_send_bench
"$testbed" check
. "$root/bench/pin.sh"
. "$root/bench/procs.sh"
pin_machines
sizes=${SIZES:-small,1,4.5}
work=$(mktemp -d /dev/shm/ftpsend.XXXXXX)
chmod 755 "$work"
trap '"$testbed" down >/dev/null 2>&1; rm -rf "$work"' EXIT
"$testbed" up >/dev/null
# Each machine's wineserver runs from here on, so that its CPU can be counted from the first run.
"$testbed" run A cmd /c exit
"$testbed" run B cmd /c exit
serverA=$(server_of A) serverB=$(server_of B)
win() { echo "Z:${1//\//\\}"; }
sent_bytes() { # Windows paths of the machine's Z: drive: their bytes together
  local f total=0
  for f in "$@"; do f=${f#Z:}; total=$((total + $(stat -c %s "${f//\\//}"))); done
  echo $total
}
# What arrived, in bytes, then the room is made for the next run.
stored() {
  echo "stored-bytes=$(cat "$1"/* 2>/dev/null | wc -c)"
  rm -f "$1"/*
}

mkdir -p "$work/send" "$work/recv"
truncate -s 1G "$work/send/one-GiB.bin"
truncate -s 4608M "$work/send/four-and-a-half-GiB.bin"
truncate -s 4G "$work/send/four-GiB.bin"
for i in $(seq -w 1 100); do head -c 65536 /dev/urandom >"$work/send/small-$i.bin"; done

# Our receive server first: it needs port 21 of machine B to itself.
if [ -x "$serve" ]; then
  "$testbed" run B "$serve" "$(win "$work/ours")" 192.168.49.1 "$(win "$work/ours.stop")" >"$work/serve.log" 2>&1 &
  serving=$!
  for _ in $(seq 600); do grep -q 'serve: listening' "$work/serve.log" && break; sleep 0.1; done
  cpu_watch receiver "$(wine_pid B "$(basename "$serve")")" wineserver-A "$serverA" wineserver-B "$serverB"
  to_ours() {
    cpu_start
    "$testbed" run A "$bench" send 192.168.49.2 21 "$@" | tr -d '\r'
    cpu_report "$(sent_bytes "$@")"
    stored "$work/ours"
  }
  if [[ ,$sizes, == *,1,* ]]; then echo "== ours to our server, 1 GiB"; to_ours "$(win "$work/send/one-GiB.bin")"; fi
  if [[ ,$sizes, == *,4.5,* ]]; then
    echo "== ours to our server, 4.5 GiB"; to_ours "$(win "$work/send/four-and-a-half-GiB.bin")"
  fi
  if [[ ,$sizes, == *,small,* ]]; then
    echo "== ours to our server, 100 small files"
    small=()
    for f in "$work"/send/small-*.bin; do small+=("$(win "$f")"); done
    to_ours "${small[@]}"
  fi
  touch "$work/ours.stop"
  wait $serving
fi

"$testbed" run B /usr/bin/python3 "$root/transfer/tests/ftpclients/refserver.py" --host 192.168.49.2 --port 21 \
  --root "$work/recv" >"$work/server.log" 2>&1 &
for _ in $(seq 50); do grep -q listening "$work/server.log" && break; sleep 0.1; done
pyftpdlib=$(machine_pid B refserver.py)

# Raw TCP between two Wine processes: MiB, and the block size of each send and receive in KiB
# (the client's own, 16, when not given).

raw() {
  "$testbed" run B "$bench" tcpsink 192.168.49.2 5001 ${2:-} >"$work/sink.log" 2>&1 &
  local sink=$!
  for _ in $(seq 100); do grep -q listening "$work/sink.log" 2>/dev/null && break; sleep 0.1; done
  cpu_watch wineserver-A "$serverA" wineserver-B "$serverB"
  cpu_start
  "$testbed" run A "$bench" tcpsend 192.168.49.2 5001 "$1" ${2:-} | tr -d '\r'
  wait $sink
  tr -d '\r' <"$work/sink.log"
  cpu_report $(($1 << 20))
}
ours() {
  cpu_watch receiver "$pyftpdlib" wineserver-A "$serverA" wineserver-B "$serverB"
  cpu_start
  "$testbed" run A "$bench" send 192.168.49.2 21 "$@" | tr -d '\r'
  cpu_report "$(sent_bytes "$@")"
  stored "$work/recv"
}
curl_to_pyftpdlib() {
  local start end what=$1 bytes
  shift
  cpu_watch receiver "$pyftpdlib"
  cpu_start
  start=$(date +%s.%N)
  cpu_of "curl sender" "$(curl_bytes "$what")" \
    "$testbed" run A curl -s -S --ftp-pasv "$@" -T "$what" ftp://192.168.49.2/ --user anonymous:guestuser@
  end=$(date +%s.%N)
  echo "curl $(basename "$what") seconds=$(echo "$end - $start" | bc)"
  cpu_report "$(curl_bytes "$what")"
  rm -f "$work/recv"/*
}
curl_bytes() { eval "stat -c %s $1" | awk '{ t += $1 } END { print t }'; } # a file or curl's {a,b} set

if [[ ,$sizes, == *,1,* ]]; then
  echo "== raw TCP, 1 GiB"; raw 1024
  echo "== raw TCP, 1 GiB in 1 MiB sends"; raw 1024 1024
  echo "== ours, 1 GiB"; ours "$(win "$work/send/one-GiB.bin")"
  echo "== curl, 1 GiB"; curl_to_pyftpdlib "$work/send/one-GiB.bin"
fi
if [[ ,$sizes, == *,4.5,* ]]; then
  echo "== raw TCP, 4.5 GiB"; raw 4608
  echo "== raw TCP, 4.5 GiB in 1 MiB sends"; raw 4608 1024
  echo "== ours, 4.5 GiB"; ours "$(win "$work/send/four-and-a-half-GiB.bin")"
fi
if [[ ,$sizes, == *,4,* ]]; then
  echo "== ours, 4 GiB exactly"; ours "$(win "$work/send/four-GiB.bin")"
fi
[[ ,$sizes, == *,small,* ]] || exit 0
echo "== ours, 100 small files"
files=()
for f in "$work"/send/small-*.bin; do files+=("$(win "$f")"); done
ours "${files[@]}"
echo "== the same commands with the fewest socket calls (ftp_send_bench rawftp), 100 small files"
"$testbed" run A "$bench" rawftp 192.168.49.2 21 "${files[@]}"
stored "$work/recv"
smallset="$work/send/small-{$(cd "$work/send" && ls small-*.bin | sed 's/^small-//; s/\.bin$//' | paste -sd,)}.bin"
echo "== curl, 100 small files (one connection)"
curl_to_pyftpdlib "$smallset"
# Our client asks ALLO before each STOR, a round trip more per file than curl's own sequence.
echo "== curl with ALLO before each file, 100 small files (one connection)"
curl_to_pyftpdlib "$smallset" -Q "ALLO 65536"
