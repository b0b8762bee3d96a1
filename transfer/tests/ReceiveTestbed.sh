#!/usr/bin/env bash
# The whole receive process in machine B with senders in machine A: three files (one named with
# blanks and non-ASCII letters) by curl and ftplib, moved at Finish to a chosen folder and checked
# by hash; a sender that vanishes mid-file; port 21 taken by another program; a sender that logs
# in and sends nothing; Cancel on the wait wizard frees port 21 and a second receive works at
# once, with two senders at once that also send one name each. Exit 77 when no test bed can be made.
# usage: ReceiveTestbed.sh TESTBED EXE
set -uo pipefail
testbed=$1 exe=$2
here=$(cd "$(dirname "$0")" && pwd)
clear=(chosen second)
. "$here/receive_bed.sh"

echo "== port 21 taken by another program: the wait page says so and the receive ends"
holder_log=$(mktemp)
"$testbed" run B python3 -c '
import socket, time
s = socket.socket()
s.bind(("192.168.49.2", 21))
s.listen()
print("holding port 21", flush=True)
time.sleep(600)' >"$holder_log" 2>&1 &
holder=$!
for _ in $(seq 300); do grep -q "holding" "$holder_log" && break; sleep 0.1; done
start 1
wait_log "receive: the server did not start" || fail "the server started on a taken port"
wait_log "receive: wait page no connection" 100 || fail "the wait page was not told that the server could not start"
wait_log "receive: the receive process ended" 10 || fail "the receive process kept waiting"
finish || fail "the run with port 21 taken failed"
kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null
cat "$log"
grep -q "receive: listening" "$log" && fail "the server listened on a taken port"
rm -f "$holder_log"

names=("first file.txt" "Grüße aus Köln – été.bin" "third")
head -c 300000 /dev/urandom >"$src/${names[0]}"
head -c 1048577 /dev/urandom >"$src/${names[1]}"
head -c 5000 /dev/urandom >"$src/${names[2]}"

echo "== three files, one sender vanishing mid-file, Finish to a chosen folder"
start 1
wait_log "receive: listening" || fail "the server did not listen"
"$testbed" run A python3 "$here/recv_sender.py" 192.168.49.2 --curl "$src/${names[0]}" || fail "curl did not send"
wait_log "receive: progress wizard shown" 300 || fail "no progress wizard"
"$testbed" run A python3 "$here/recv_sender.py" 192.168.49.2 "$src/${names[1]}" "$src/${names[2]}" \
  --vanish "vanished.bin" || fail "ftplib did not send"
for n in "${names[@]}"; do wait_log "row $n |" 300 || fail "$n not listed"; done
wait_log "receive: failed view" 300 || fail "the vanished file was not shown failed"
echo "finish C:\\chosen" >"$cmd_unix"
finish || fail "the receive run failed"
cat "$log"
grep -q "wait wizard closed" "$log" || fail "the wait wizard stayed"
downloads=$(ls -d "$drive"/users/*/Downloads | head -1)
for n in "${names[@]}"; do
  [ -f "$drive/chosen/$n" ] || { fail "$n not in the chosen folder"; continue; }
  [ "$(sha256sum <"$src/$n")" = "$(sha256sum <"$drive/chosen/$n")" ] || fail "$n differs from the sender's"
  [ ! -e "$downloads/$n" ] || fail "$n left behind in Downloads"
done
[ ! -e "$drive/chosen/vanished.bin" ] || fail "the failed file was moved"
grep -q "port 21 free" "$log" || fail "port 21 still taken after the receive"

echo "== a sender that sends nothing, Cancel on the wait wizard, then a second receive at once"
start 2
wait_log "receive: listening" || fail "the server did not listen"
idle_log=$(mktemp)
"$testbed" run A timeout 300 python3 "$here/recv_sender.py" 192.168.49.2 --idle >"$idle_log" 2>&1 &
idle=$!
for _ in $(seq 600); do grep -q "idle after login" "$idle_log" && break; sleep 0.1; done
grep -q "idle after login" "$idle_log" || fail "the idle sender could not log in"
grep 'receive: wait page' "$log" | tail -1 | grep -q "wait page waiting" ||
  fail "the wait page stopped saying that it waits for a sender"
echo "cancel-wait" >"$cmd_unix"
wait_log "receive: round 2" 600 || fail "the first receive did not end"
sed -n '/round 1/,/round 2/p' "$log" | grep -q "progress wizard shown" &&
  fail "a sender that stored nothing opened the progress wizard"
wait_log "port 21 free" 10 || fail "port 21 still taken after Cancel"
wait "$idle" || fail "the idle sender failed"
grep -q "closed by the server" "$idle_log" || fail "the idle sender's connection outlived the receive"
cat "$idle_log"; rm -f "$idle_log"
for _ in $(seq 100); do [ "$(grep -c 'receive: listening' "$log")" -ge 2 ] && break; sleep 0.1; done
[ "$(grep -c 'receive: listening' "$log")" -ge 2 ] || fail "the second receive did not listen"
# Two senders at once, their blocks paced so that the stores overlap.
pair=("one of two a.bin" "one of two b.bin" "two of two a.bin" "two of two b.bin")
for n in "${pair[@]}"; do head -c 1500000 /dev/urandom >"$src/$n"; done
# Both also send a file of one name: neither may replace the other's.
same="both senders.bin"
mkdir -p "$src/one" "$src/two"
head -c 700000 /dev/urandom >"$src/one/$same"
head -c 600000 /dev/urandom >"$src/two/$same"
"$testbed" run A python3 "$here/recv_sender.py" 192.168.49.2 --slow "$src/${pair[0]}" "$src/${pair[1]}" \
  "$src/one/$same" &
first_sender=$!
"$testbed" run A python3 "$here/recv_sender.py" 192.168.49.2 --slow "$src/${pair[2]}" "$src/${pair[3]}" \
  "$src/two/$same" || fail "the second of two senders failed"
wait "$first_sender" || fail "the first of two senders failed"
for n in "${pair[@]}" "$same" "both senders_1.bin"; do
  wait_log "row $n |" 300 || fail "$n of two senders not listed"
done
echo "finish C:\\second" >"$cmd_unix"
finish || fail "the second receive run failed"
cat "$log"
for n in "${pair[@]}"; do
  [ "$(sha256sum <"$src/$n")" = "$(sha256sum <"$drive/second/$n" 2>/dev/null)" ] ||
    fail "$n of two senders was not moved intact"
done
sent=$(cat "$src/one/$same" "$src/two/$same" | wc -c; sha256sum "$src"/*/"$same" | cut -d' ' -f1 | sort)
moved=$(cat "$drive/second/$same" "$drive/second/both senders_1.bin" 2>/dev/null | wc -c
  sha256sum "$drive/second/$same" "$drive/second/both senders_1.bin" 2>/dev/null | cut -d' ' -f1 | sort)
[ "$sent" = "$moved" ] || fail "the two senders' files of one name were not both kept"
rm -rf "$src" "$log"
exit $failed
