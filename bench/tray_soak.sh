#!/usr/bin/env bash
# A tray that runs for weeks: Halcyx on both machines of a test bed of its own, through many
# cycles of link, receive wait, a send of three files with Mistrel, Finish on both sides and
# disconnect. Prints Halcyx's handle count and private bytes on both machines after the first
# 10 cycles, half-way and at the end, and Mistrel's peak over all cycles; exits 1 when a cycle
# fails, or when a Halcyx ends with more handles or more than 1% more or less committed private
# memory than after 10 cycles. Both private figures are printed: the memory committed in the
# process's address space (what Windows counts as private bytes) and Wine's own figure, the
# resident memory of the whole Linux process. Wine's C library is in the second only: it keeps a
# pool for each thread it has seen at once and fills them over the first hundred or so cycles,
# each of which makes new threads (with MALLOC_ARENA_MAX=1, one pool, the receiving Halcyx grew
# 0.3% from cycle 10 to 50 by that figure, against 19% without).
# usage: bench/tray_soak.sh [BUILD_DIR] [cycles, default 200]   (needs root)
# HALCYX_TIMING_SCALE is passed on to the programs (the suite runs them at 0.02).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cycles=${2:-200}
[ "$cycles" -ge 10 ] || { echo "soak: at least 10 cycles"; exit 2; }
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$build" "$cycles"
fi
# The simulated radio keeps no call log here: it lives in the tray that hosts it, and a real
# device library keeps none.
export ZRDPEERSIM_CALLLOG=0
export TESTBED_NAME=wfdsoak$(printf %s "$build" | md5sum | cut -c1-6) TESTBED_DIR=$build/testbed/soak
. "$root/tools/run-steps/road-lib.sh"
usage=$build/bench/proc_usage.exe
[ -x "$usage" ] || cmake --build "$build" --target proc_usage
"$testbed" check || exit 1
work=$(mktemp -d /dev/shm/traysoak.XXXXXX)
chmod 755 "$work"
pids=()
# A soak cut short leaves its files in B's Downloads, and the receiver replaces no file that it
# did not store in the same receive: every later cycle would fail on them.
clear_received() {
  local dl n
  dl=$(downloads) && [ -n "$dl" ] || return 0
  for n in "${names[@]}"; do rm -f "$dl/$n"; done
}
names=("notes.txt" "two words.bin" "Grüße café ñ.txt")
cleanup() {
  for p in "${pids[@]}"; do running "$p" && kill "$p" 2>/dev/null; done
  clear_received
  "$testbed" down >/dev/null 2>&1
  rm -rf "$work" "$(prefix B)/drive_c/soak-dest"
}
trap cleanup EXIT
trap "exit 1" INT TERM
"$testbed" up >/dev/null || exit 1
echo "soak: $cycles cycles, HALCYX_TIMING_SCALE=${HALCYX_TIMING_SCALE:-1 (unset)}"

clear_received
head -c 70000 /dev/urandom >"$work/${names[0]}"
head -c 1500000 /dev/urandom >"$work/${names[1]}"
printf 'Grüße aus Maschine A\r\n%.0s' {1..500} >"$work/${names[2]}"
sendargs=()
for n in "${names[@]}"; do sendargs+=("$(winpath "$work/$n")"); done
dest=$(prefix B)/drive_c/soak-dest

fail() {
  echo "soak: cycle $cycle: $*"
  [ ! -s "$work/mistrel.log" ] || { echo "soak: Mistrel's last output:"; tail -5 "$work/mistrel.log"; }
  exit 1
}

# The lowest of three samples of a machine's Halcyx, as "handles private-bytes committed": a
# thread or a pipe instance that ends a moment after a cycle is left out.
usage_of() { # machine, image name
  local i h p c low_h= low_p= low_c=
  for i in 1 2 3; do
    read -r h p c < <(quiet "$1" "$usage" "$2" |
      sed -n 's/.*handles=\([0-9]*\) private-bytes=\([0-9]*\).*committed-private=\([0-9]*\).*/\1 \2 \3/p' | head -1)
    [ -n "$h" ] || return 1
    if [ -z "$low_h" ] || [ "$h" -lt "$low_h" ]; then low_h=$h; fi
    if [ -z "$low_p" ] || [ "$p" -lt "$low_p" ]; then low_p=$p; fi
    if [ -z "$low_c" ] || [ "$c" -lt "$low_c" ]; then low_c=$c; fi
    [ $i = 3 ] || sleep 1
  done
  echo "$low_h $low_p $low_c"
}
mib() { python3 -c "print(round($1 / 1048576, 2))"; }
declare -A figures
sample() { # label
  local m u h p c
  for m in A B; do
    u=$(usage_of "$m" Halcyx.exe) || fail "$m: no Halcyx to measure"
    figures[$1$m]=$u
    read -r h p c <<<"$u"
    echo "soak: $1: $m: Halcyx handles=$h committed-private=$c ($(mib "$c") MiB)" \
      "private-bytes=$p ($(mib "$p") MiB)"
  done
}

# Waits up to 2 minutes for a machine's tray icon; when it does not come, says what was seen.
shows() { # machine, icon
  local out
  out=$(on "$1" "$probe" show 120000 "$2") && return 0
  echo "$out"
  return 1
}

mistrel_peak=0 reposts=0
# A's menu command (connect 500, disconnect 108) until its tray icon follows within 15 s: a
# worker still busy with the last command (the link's end, Mistrel's closing disconnect) drops
# the next one without a word, as a user's click would be lost.
command_until() { # command, icon
  local try
  for try in 1 2 3 4 5 6 7 8; do
    drive A post "$mainA" $WM_COMMAND "$1" 0 >/dev/null
    quiet A "$probe" show 15000 "$2" >/dev/null && return 0
    reposts=$((reposts + 1))
  done
  return 1
}
# One cycle: receive wait, link, Mistrel sends the three files, Finish on both, disconnect.
one_cycle() {
  local m mpid mstart sheet rows recv page n
  # "Receive files" makes B visible while it is not (its listen command would toggle it), and
  # its wizard waits; A connects the remembered B.
  recv=$(open_receive) || fail "B: no receive wizard"
  command_until 500 151
  for m in A B; do shows "$m" 151 || fail "$m: not connected within 2 minutes"; done
  on A "$mistrel" "${sendargs[@]}" >"$work/mistrel.log" 2>&1 &
  mpid=$! mstart=$SECONDS
  pids=("${pids[@]:0:2}" "$mpid")
  sheet=
  local end=$((SECONDS + 120))
  while [ $SECONDS -lt $end ]; do
    # the chooser shows when more than one device is remembered; here only B is
    choose_device >/dev/null
    sheet=$(window A "$caption") && rows=$(result_rows "$sheet" ${#names[@]} 1) && break
    running $mpid || { wait $mpid; fail "A: Mistrel ended before its result page (exit code $?, $((SECONDS - mstart)) s after its start)"; }
  done
  [ -n "${rows:-}" ] || fail "A: no result page with ${#names[@]} rows within 2 minutes"
  local peak
  peak=$(quiet A "$usage" Mistrel.exe | sed -n 's/.*peak-private-bytes=\([0-9]*\).*/\1/p' | head -1)
  [ "${peak:-0}" -gt "$mistrel_peak" ] && mistrel_peak=$peak
  drive A press "$sheet" $PSBTN_FINISH >/dev/null
  until_gone $mpid 60 || fail "A: Mistrel still runs a minute after Finish"

  recv=$(window B "$caption" 10000) || fail "B: no progress wizard"
  page=$(drive B send "$recv" $PSM_GETCURRENTPAGEHWND 0 0)
  drive B settext "$page" $IDC_RX_FOLDER 'C:\soak-dest' >/dev/null
  for _ in 1 2 3; do
    drive B press "$recv" $PSBTN_FINISH >/dev/null
    until_window_gone B "$caption" 30 && break
  done
  window B "$caption" >/dev/null && fail "B: the receive wizard stays after Finish"
  for n in "${names[@]}"; do
    cmp -s "$work/$n" "$dest/$n" || fail "B: $n was not moved whole"
  done
  rm -f "$dest"/*

  command_until 108 101
  for m in A B; do shows "$m" 101 || fail "$m: still connected 2 minutes after disconnect"; done
}

cycle=0
remember_each_other >/dev/null && start_trays >/dev/null || fail "the trays did not start"
mainA=$(window A CHalcyxMainWindow 10000) mainB=$(window B CHalcyxMainWindow 10000)
mkdir -p "$dest"
half=$((cycles / 2)) started=$SECONDS
for cycle in $(seq "$cycles"); do
  begun=$SECONDS
  one_cycle
  echo "soak: cycle $cycle: $((SECONDS - begun)) s, $((SECONDS - started)) s in all, a command posted again $reposts times"
  [ "$cycle" != 10 ] || sample "after 10 cycles"
  [ "$cycle" != "$half" ] || sample "half-way ($half cycles)"
  [ "$cycle" != "$cycles" ] || sample "at the end ($cycles cycles)"
  # the way there, for a growth that the three figures alone would not place
  [ $((cycle % 25)) != 0 ] || [ "$cycle" = "$half" ] || [ "$cycle" = "$cycles" ] || sample "after $cycle cycles"
done
echo "soak: A's connect or disconnect command was posted again $reposts times (its icon had not followed within 15 s)"
echo "soak: Mistrel's peak private bytes over all cycles: $mistrel_peak ($(mib "$mistrel_peak") MiB)"
for m in A B; do stop_tray "$m" >/dev/null || echo "soak: $m: Halcyx did not stop cleanly"; done
flat=yes
change() { python3 -c "print(f'{($2 - $1) * 100 / $1:+.2f} %')"; }
for m in A B; do
  read -r h0 p0 c0 <<<"${figures["after 10 cycles$m"]}"
  read -r hh ph ch <<<"${figures["half-way ($half cycles)$m"]}"
  read -r h1 p1 c1 <<<"${figures["at the end ($cycles cycles)$m"]}"
  python3 -c "import sys; sys.exit(0 if $h1 <= $h0 and abs($c1 - $c0) <= 0.01 * $c0 else 1)" || flat=no
  echo "soak: $m: handles $h0 -> $hh -> $h1;" \
    "committed private bytes $c0 -> $ch -> $c1 ($(change "$c0" "$c1") from 10 cycles);" \
    "Wine's private bytes $p0 -> $ph -> $p1 ($(change "$p0" "$p1") from 10 cycles, $(change "$ph" "$p1") from half-way)"
done
echo "soak: flat after 10 cycles (handles and committed private bytes): $flat"
[ $flat = yes ]
