#!/usr/bin/env bash
# The whole receive process in machine B with senders in machine A: three files (one named with
# blanks and non-ASCII letters) by curl and ftplib, moved at Finish to a chosen folder and checked
# by hash; a sender that vanishes mid-file; Cancel on the wait wizard frees port 21 and a second
# receive works at once. Exit 77 when no test bed can be made.
# usage: ReceiveTestbed.sh TESTBED EXE
set -uo pipefail
testbed=$1 exe=$2
here=$(cd "$(dirname "$0")" && pwd)
dir=${TESTBED_DIR:?}
export HALCYX_TIMING_SCALE=0.1

"$testbed" check || exit $?
run_pid=
stop() {
  [ -z "$run_pid" ] || kill "$run_pid" 2>/dev/null || true
  "$testbed" down
}
trap stop EXIT
set -e
"$testbed" up >/dev/null
set +e

drive=$dir/B/prefix/drive_c
# A bed kept from an earlier run may hold its files: a clash would be renamed, not compared.
rm -rf "$drive/chosen" "$drive/second"
for d in "$drive"/users/*/Downloads; do [ -L "$d" ] || [ ! -d "$d" ] || rm -rf "${d:?}"/*; done
cmd_unix=$drive/recvcmd
src=$(mktemp -d)
log=$(mktemp)
failed=0
fail() { echo "FAILED: $*"; failed=1; }
wait_log() { # text [tenths]
  for _ in $(seq "${2:-600}"); do grep -qF -- "$1" "$log" && return 0; sleep 0.1; done
  return 1
}
start() { # rounds
  rm -f "$cmd_unix"; : >"$log"
  "$testbed" run B "$exe" 192.168.49.1 'C:\recvcmd' "$1" >"$log" 2>&1 &
  run_pid=$!
}
finish() { # exit status of the run
  wait "$run_pid"; local rc=$?; run_pid=; return $rc
}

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

echo "== Cancel on the wait wizard, then a second receive at once"
start 2
wait_log "receive: listening" || fail "the server did not listen"
echo "cancel-wait" >"$cmd_unix"
wait_log "receive: round 2" 600 || fail "the first receive did not end"
wait_log "port 21 free" 10 || fail "port 21 still taken after Cancel"
for _ in $(seq 100); do [ "$(grep -c 'receive: listening' "$log")" -ge 2 ] && break; sleep 0.1; done
[ "$(grep -c 'receive: listening' "$log")" -ge 2 ] || fail "the second receive did not listen"
"$testbed" run A python3 "$here/recv_sender.py" 192.168.49.2 "$src/${names[2]}" || fail "the second send failed"
wait_log "row ${names[2]} |" 300 || fail "the second receive did not list its file"
echo "finish C:\\second" >"$cmd_unix"
finish || fail "the second receive run failed"
cat "$log"
[ "$(sha256sum <"$src/${names[2]}")" = "$(sha256sum <"$drive/second/${names[2]}" 2>/dev/null)" ] ||
  fail "the second receive's file was not moved intact"
rm -rf "$src" "$log"
exit $failed
