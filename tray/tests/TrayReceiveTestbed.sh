#!/usr/bin/env bash
# Two receives in a row through the tray worker's receive branch in machine B, a sender in
# machine A for each: the second, asked for right after the first ended, waits its turn with
# its wait wizard saying so, then listens on port 21 again and takes its file. Exit 77 when no
# test bed can be made.
# usage: TrayReceiveTestbed.sh TESTBED EXE
set -uo pipefail
testbed=$1 exe=$2
here=$(cd "$(dirname "$0")/../../transfer/tests" && pwd)
sender=$here/recv_sender.py
clear=(first second)
. "$here/receive_bed.sh"
count() { grep -c -- "$1" "$log"; }
wait_count() { # text count
  for _ in $(seq 1200); do [ "$(count "$1")" -ge "$2" ] && return 0; sleep 0.1; done
  return 1
}

head -c 400000 /dev/urandom >"$src/round one.bin"
head -c 700000 /dev/urandom >"$src/round two.bin"
start 2

for round in 1 2; do
  [ $round = 1 ] && file="round one.bin" folder=first || file="round two.bin" folder=second
  wait_count "receive: listening" $round || { fail "receive $round did not listen"; break; }
  "$testbed" run A python3 "$sender" 192.168.49.2 "$src/$file" || fail "the sender of receive $round failed"
  wait_count "row $file |" 1 || fail "receive $round did not list its file"
  echo "finish C:\\$folder" >"$cmd_unix"
  wait_count "receive: done" $round || fail "receive $round did not end"
done
finish || fail "the receive run failed"
cat "$log"
# The second receive showed its wizard, getting ready, before its server started.
second=$(sed -n '/receive: round 2/,$p' "$log")
prepared=$(grep -n "wait page preparing" <<<"$second" | head -1 | cut -d: -f1)
listened=$(grep -n "receive: listening" <<<"$second" | head -1 | cut -d: -f1)
[ -n "$prepared" ] && [ -n "$listened" ] && [ "$prepared" -lt "$listened" ] ||
  fail "the second receive did not wait its turn with its wizard saying so"
for pair in "round one.bin:first" "round two.bin:second"; do
  file=${pair%%:*} folder=${pair##*:}
  [ "$(sha256sum <"$src/$file")" = "$(sha256sum <"$drive/$folder/$file" 2>/dev/null)" ] ||
    fail "$file was not moved intact to $folder"
done
grep -q "port 21 free" "$log" || fail "port 21 still taken after the receives"
rm -rf "$src" "$log"
exit $failed
