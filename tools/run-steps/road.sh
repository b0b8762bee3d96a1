#!/usr/bin/env bash
# A step of tools/run: the whole road between the two machines with the real programs: A adds B
# through its wizard and B accepts, A's device folder lists B, B waits to receive, Mistrel on A
# sends three files, B keeps them in the folder its user chose.
# usage: road.sh BUILD_FOLDER      (skipped, exit 0, where the test bed cannot be made)
set -uo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
# Halcyx needs a display for its window and the notification area.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
. "$root/tools/run-steps/road-lib.sh"
if ! "$testbed" check >/dev/null 2>&1; then
  echo "road: skipped (the two machines need root or network-namespace rights)"
  exit 0
fi
files=$build/road-files # made here, removed at the end
passed=() failed=() skipped=()
pids=()

finish() {
  local s="road: passed: $(commas "${passed[@]}")"
  [ ${#failed[@]} -eq 0 ] || s+="; failed: $(commas "${failed[@]}")"
  [ ${#skipped[@]} -eq 0 ] || s+="; skipped: $(commas "${skipped[@]}")"
  echo "$s"
  [ ${#failed[@]} -eq 0 ]
}
cleanup() {
  for p in "${pids[@]}"; do running "$p" && kill "$p" 2>/dev/null; done
  "$testbed" down >/dev/null 2>&1
  rm -rf "$files"
}
trap cleanup EXIT

"$testbed" up >/dev/null || { echo "road: the test bed could not be made"; exit 1; }

# 1. Neither machine knows the other; Halcyx starts on both.
forget_each_other
rm -rf "$(prefix B)/drive_c/road-dest"
mkdir -p "$(prefix B)/drive_c/road-dest"
start_trays || exit 1
mainA=$(window A CHalcyxMainWindow 10000) mainB=$(window B CHalcyxMainWindow 10000)

# 2. A adds B through its add-device wizard; B's user accepts, and both remember each other.
link=0
wizard_add A B && link=1
if [ $link = 1 ]; then passed+=("add device"); else failed+=("add device"); fi

# 2b. A's device folder (Corvane) lists B, connected.
if [ $link = 1 ]; then
  if folder_rows A; then passed+=("folder rows"); else failed+=("folder rows"); fi
else
  skipped+=("folder rows")
fi

# 3. B: "Receive files" from its main window; the receive wizard waits for the sender.
recv=
if [ $link = 1 ]; then
  if recv=$(open_receive); then
    echo "B: receive wizard is waiting ($recv)"
    passed+=(receive)
  else
    echo "B: no receive wizard within 30 s"
    failed+=(receive)
    recv=
  fi
else
  echo "B: receive skipped: no link"
  skipped+=(receive)
fi

# 4. A: Mistrel sends three files; one name has spaces and letters beyond ASCII.
mkdir -p "$files"
names=("notes.txt" "two words.bin" "Grüße café ñ.txt")
head -c 70000 /dev/urandom >"$files/${names[0]}"
head -c 1500000 /dev/urandom >"$files/${names[1]}"
printf 'Grüße aus Maschine A\r\n%.0s' {1..500} >"$files/${names[2]}"
sent=0
if [ -n "$recv" ]; then
  args=()
  for n in "${names[@]}"; do args+=("$(winpath "$files/$n")"); done
  on A "$mistrel" "${args[@]}" &
  mpid=$!
  pids+=($mpid)
  echo "A: Mistrel started with ${#names[@]} files"
  end=$((SECONDS + 120)) chose=0
  while [ $SECONDS -lt $end ] && running $mpid; do
    [ $chose = 1 ] || { choose_device && chose=1; }
    # The three files stored on B: the send is over, the result page follows.
    dl=$(downloads)
    have=0
    for i in 0 1 2; do
      [ -n "$dl" ] && cmp -s "$files/${names[$i]}" "$dl/${names[$i]}" && have=$((have + 1))
    done
    if [ $have = 3 ]; then
      sent=1
      break
    fi
    sleep 1
  done
  if [ $sent = 1 ]; then
    echo "B: all ${#names[@]} files arrived in Downloads"
    passed+=("send 3 files")
    listed=0
    if sheet=$(window A "$caption" 20000) && rows=$(result_rows "$sheet" ${#names[@]} 30); then
      echo "A: Mistrel shows its result page, peer: $(drive A text "$(drive A send "$sheet" $PSM_GETCURRENTPAGEHWND 0 0)" $IDC_RES_PEER_NAME)"
      for n in "${names[@]}"; do
        row=$(grep -F "$n"$'\t' <<<"$rows" | head -1)
        if [ -n "$row" ]; then
          echo "A: result page lists $n (${row##*$'\t'})"
          listed=$((listed + 1))
        else
          echo "A: result page does not list $n"
        fi
      done
      drive A press "$sheet" $PSBTN_FINISH >/dev/null && echo "A: Finish on the result page"
    else
      echo "A: Mistrel shows no result page with ${#names[@]} rows within 30 s"
    fi
    if [ $listed = ${#names[@]} ]; then passed+=("result page"); else failed+=("result page"); fi
  else
    if running $mpid; then echo "A: the files did not all arrive on B within two minutes"
    else echo "A: Mistrel ended before the files arrived on B"; fi
    failed+=("send 3 files")
  fi
  if until_gone $mpid 30; then
    echo "A: Mistrel ended"
    [ $sent = 1 ] && passed+=("Mistrel exits")
  else
    echo "A: Mistrel still running, stopped"
    kill $mpid 2>/dev/null
    failed+=("Mistrel exits")
  fi
else
  echo "A: send skipped: B does not wait to receive"
  skipped+=("send 3 files")
fi

# 5. B: Finish on the progress page moves the files into the folder typed there.
if [ $sent = 1 ] && recv=$(window B "$caption" 10000); then
  page=$(drive B send "$recv" $PSM_GETCURRENTPAGEHWND 0 0)
  drive B settext "$page" $IDC_RX_FOLDER 'C:\road-dest' >/dev/null
  echo "B: progress page folder set to C:\\road-dest"
  # Finish is taken once the page has seen the last file; pressed again while the wizard stays.
  for _ in 1 2 3; do
    drive B press "$recv" $PSBTN_FINISH >/dev/null
    until_window_gone B "$caption" 10 && break
  done
  if window B "$caption" >/dev/null; then echo "B: the receive wizard stays after Finish"
  else echo "B: Finish on the progress page closed the receive wizard"; fi
  dest=$(prefix B)/drive_c/road-dest equal=0 left=0
  for n in "${names[@]}"; do
    a=$(sha256sum <"$files/$n" | cut -c1-64)
    b=$(sha256sum <"$dest/$n" 2>/dev/null | cut -c1-64)
    [ "$a" = "$b" ] && equal=$((equal + 1))
    echo "B: $n: $( [ "$a" = "$b" ] && echo "sha256 equal" || echo "missing or different") in C:\\road-dest"
    [ -e "$dl/$n" ] && left=$((left + 1))
  done
  echo "B: $left of the files left in Downloads"
  if [ $equal = 3 ] && [ $left = 0 ]; then passed+=("hashes equal"); else failed+=("hashes equal"); fi
else
  echo "B: finish skipped: no files were received"
  skipped+=("hashes equal")
fi

# 6. Both trays end cleanly.
for m in A B; do
  if stop_tray "$m"; then passed+=("stop $m"); else failed+=("stop $m"); fi
done
for p in "${pids[@]}"; do until_gone "$p" 30 || kill "$p" 2>/dev/null; done
pids=()
finish
