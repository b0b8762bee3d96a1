#!/usr/bin/env bash
# The send and receive benchmark through the real programs on a test bed of its own: Halcyx on
# both machines linked as on the road, B's receive pages waiting, and Mistrel on A (or curl,
# with "curl") sending one large file (sparse) to them; the baseline is raw TCP between two Wine
# processes on the same link in the same run. Prints both rates, their ratio, and the anonymous
# resident memory of Mistrel and of B's Halcyx when the file begins, at its peak and when it is
# whole; exits 1 below 0.9 of the baseline or when a program grows by 64 MiB or more meanwhile.
# A second baseline sends in 1 MiB blocks; every run gives the CPU seconds per GiB of its sender,
# its receiver and each machine's wineserver, from the processes' own times.
# usage: bench/road_send_bench.sh [BUILD_DIR] [size, default 1G] [mistrel|curl]   (needs root)
# PIN=1: each machine on one CPU of its own, baselines included (bench/pin.sh).
# The received file takes its full size on the disk of the build folder (look at df first);
# the sent one is sparse, in /dev/shm: a new sparse file on a disk would cost its first reader
# the page cache's fill, which the raw baseline does not pay.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
size=${2:-1G} sender=${3:-mistrel}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$build" "$size" "$sender"
fi
export TESTBED_NAME=wfdrsb$(printf %s "$build" | md5sum | cut -c1-6) TESTBED_DIR=$build/testbed/roadbench
. "$root/tools/run-steps/road-lib.sh"
. "$root/bench/pin.sh"
. "$root/bench/procs.sh"
bench=$build/bench/ftp_send_bench.exe
[ -x "$bench" ] || cmake --build "$build" --target ftp_send_bench
"$testbed" check || exit 1
pin_machines || exit 1
work=$(mktemp -d /dev/shm/roadbench.XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do running "$p" && kill "$p" 2>/dev/null; done
  "$testbed" down >/dev/null 2>&1
  rm -rf "$work" "$(prefix B)/drive_c/road-dest"
  [ -z "${dl:-}" ] || rm -f "$dl/big.bin"
}
trap cleanup EXIT
trap "exit 1" INT TERM
"$testbed" up >/dev/null || exit 1
truncate -s "$size" "$work/big.bin"
want=$(stat -c %s "$work/big.bin")

anon_kib() { sed -n 's/^RssAnon:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$1/status" 2>/dev/null || echo 0; }
mib_s() { python3 -c "print(round($1 / 1048576 / $2, 1))"; }

remember_each_other && start_trays && link_trays || exit 1
say_server_cpus
recv=$(open_receive) || { echo "B: no receive wizard"; exit 1; }
rm -rf "$(prefix B)/drive_c/road-dest" && mkdir -p "$(prefix B)/drive_c/road-dest"
dl=$(downloads)

serverA=$(server_of A) serverB=$(server_of B)
raw_tcp() { # block KiB: the receiver's MiB/s
  "$testbed" run B "$bench" tcpsink 192.168.49.2 5001 "$1" >"$work/sink.log" 2>&1 &
  local sink=$!
  for _ in $(seq 300); do grep -q listening "$work/sink.log" 2>/dev/null && break; sleep 0.1; done
  cpu_watch wineserver-A "$serverA" wineserver-B "$serverB"
  cpu_start
  "$testbed" run A "$bench" tcpsend 192.168.49.2 5001 $((want / 1048576)) "$1" | tr -d '\r' >&2
  wait $sink
  tr -d '\r' <"$work/sink.log" >&2
  cpu_report "$want" >&2
  sed -n 's/.*MiB\/s=\([0-9.]*\).*/\1/p' "$work/sink.log" | tail -1
}
echo "== raw TCP, $size"
raw=$(raw_tcp 16)
echo "== raw TCP, $size in 1 MiB sends"
raw_large=$(raw_tcp 1024)

echo "== $sender to Halcyx's receive pages, $size"
if [ "$sender" = curl ]; then
  # B's server takes a control connection only from a peer its tray has learned the address
  # of, which a fast baseline can leave too little time for: curl goes again until it is let in.
  # The clean-up's kill of this loop reaches the curl that runs.
  (
    trap 'kill "$try" 2>/dev/null; exit 1' TERM
    for _ in $(seq 60); do
      "$testbed" run A curl -sS --user anonymous:guestuser@ -T "$work/big.bin" ftp://192.168.49.2:21/ &
      try=$!
      wait "$try" && exit 0
      sleep 1
    done
    exit 1
  ) &
  chose=1
else
  on A "$mistrel" "$(winpath "$work/big.bin")" &
  chose=0
fi
pids+=($!)
mistrel_pid= sender_pid= halcyx_pid=$(wine_pid B Halcyx.exe)
first= last= end=$((SECONDS + 600))
: >"$work/samples"
while [ $SECONDS -lt $end ]; do
  [ $chose = 1 ] || { choose_device && chose=1; }
  [ -n "$mistrel_pid" ] || [ "$sender" = curl ] || mistrel_pid=$(wine_pid A Mistrel.exe)
  [ -n "$sender_pid" ] || sender_pid=$([ "$sender" = curl ] && machine_pid A "^curl " || echo "$mistrel_pid")
  bytes=$(stat -c %s "$dl/big.bin" 2>/dev/null || echo 0)
  now=$(date +%s.%N)
  if [ "$bytes" -gt 0 ]; then
    if [ -z "$first" ]; then
      first=$now
      cpu_watch "sender ($sender)" "${sender_pid:-0}" "receiver (B's Halcyx)" "$halcyx_pid" \
        wineserver-A "$serverA" wineserver-B "$serverB"
      cpu_start
    fi
    echo "$bytes $(anon_kib "${mistrel_pid:-0}") $(anon_kib "$halcyx_pid")" >>"$work/samples"
  fi
  # Taken while the sender still runs: curl ends with its last byte.
  [ "$bytes" -ge "$want" ] && { last=$now; cpu=$(cpu_report "$want"); break; }
  sleep 0.1
done
[ -n "$last" ] || { echo "B: the file did not arrive whole within ten minutes"; exit 1; }
seconds=$(python3 -c "print(round($last - $first, 2))")
ours=$(mib_s "$want" "$seconds")
echo "road-send bytes=$want seconds=$seconds MiB/s=$ours (first byte to whole file in Downloads)"
echo "$cpu (from the first byte to the whole file)"
columns="2 3"
[ "$sender" = curl ] && columns=3
for column in $columns; do
  name=$([ $column = 2 ] && echo "A: Mistrel" || echo "B: Halcyx")
  awk -v n="$name" -v c=$column 'NR == 1 { s = $c } $c > p { p = $c } { e = $c }
    END { printf "%s anonymous memory MiB: at the start %.1f, peak %.1f, at the end %.1f\n", n, s / 1024, p / 1024, e / 1024 }' \
    "$work/samples"
done
growth=$(awk 'NR == 1 { a = $2; b = $3 } $2 - a > g { g = $2 - a } $3 - b > g { g = $3 - b } END { print int(g / 1024) }' "$work/samples")

# The road's end: both wizards finish, the file is moved whole.
if [ "$sender" = mistrel ] && sheet=$(window A "$caption" 20000); then
  for _ in $(seq 60); do
    [ -n "$(drive A rows "$(drive A send "$sheet" $PSM_GETCURRENTPAGEHWND 0 0)" $IDC_RES_LIST)" ] && break
    sleep 0.5
  done
  drive A press "$sheet" $PSBTN_FINISH >/dev/null
fi
recv=$(window B "$caption" 10000) # the progress wizard, which took the wait wizard's place
page=$(drive B send "$recv" $PSM_GETCURRENTPAGEHWND 0 0)
drive B settext "$page" $IDC_RX_FOLDER 'C:\road-dest' >/dev/null
for _ in 1 2 3; do
  drive B press "$recv" $PSBTN_FINISH >/dev/null
  until_window_gone B "$caption" 30 && break
done
window B "$caption" >/dev/null && echo "B: the receive wizard stays after Finish"
moved=$(prefix B)/drive_c/road-dest/big.bin
whole=no
[ "$(stat -c %s "$moved" 2>/dev/null)" = "$want" ] && cmp -s -n "$want" "$moved" /dev/zero && whole=yes
[ $whole = yes ] || ls -la "$dl" "$(prefix B)/drive_c/road-dest"
rm -f "$moved"
stop_tray A >/dev/null
stop_tray B >/dev/null
ratio=$(python3 -c "print(round($ours / $raw, 3))")
ratio_large=$(python3 -c "print(round($ours / $raw_large, 3))")
echo "bench: ratio $ratio of raw TCP ($ours / $raw MiB/s), $ratio_large of raw TCP in 1 MiB sends ($raw_large MiB/s)," \
  "growth during the file ${growth} MiB, moved whole: $whole"
[ "$whole" = yes ] && python3 -c "import sys; sys.exit(0 if $ours >= 0.9 * $raw and $growth < 64 else 1)"
