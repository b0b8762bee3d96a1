# The road's machines and how to drive them, for tools/run-steps/road.sh and the benchmarks
# that go the same way. Sourced; the caller sets build (absolute) and root.
testbed=$root/tools/testbed
# Named after the build folder, as tools/run names its own, so that two checkouts never share one.
export TESTBED_NAME=${TESTBED_NAME:-wfdrun$(printf %s "$build" | md5sum | cut -c1-6)}
export TESTBED_DIR=${TESTBED_DIR:-$build/run-testbed}
export ZRDPEERSIM_PORT=50321
declare -A mac=([A]=${TESTBED_MAC_A:-02:1a:00:00:00:01} [B]=${TESTBED_MAC_B:-02:1a:00:00:00:02})
declare -A peer=([A]=B [B]=A)
dist=$build/dist
halcyx=$build/tray/Halcyx.exe mistrel=$build/sendto/Mistrel.exe
[ -f "$dist/Halcyx.exe" ] && halcyx=$dist/Halcyx.exe
[ -f "$dist/Mistrel.exe" ] && mistrel=$dist/Mistrel.exe
driver=$build/tools/windriver/windriver.exe probe=$build/tray/halcyxprobe.exe
caption="Wi-Fi Direct File Transfer"
PSBTN_FINISH=2 PSBTN_CANCEL=5 WM_COMMAND=0x111 WM_CLOSE=0x10 PSM_GETCURRENTPAGEHWND=0x476
IDC_RX_FOLDER=1094 IDC_RES_LIST=1006 IDC_RES_PEER_NAME=1009 IDC_CHOOSER_LIST=1016
# shellcheck source=lib.sh
. "$root/tools/run-steps/lib.sh"
# shellcheck source=wizard-add.sh
. "$root/tools/run-steps/wizard-add.sh"
# shellcheck source=folder.sh
. "$root/tools/run-steps/folder.sh"
until_window_gone() { # machine, title, seconds: true when no such window is left in time
  local end=$((SECONDS + $3))
  while window "$1" "$2" >/dev/null; do [ $SECONDS -lt "$end" ] || return 1; sleep 0.5; done
}
downloads() { ls -d "$(prefix B)"/drive_c/users/*/Downloads 2>/dev/null | head -1; } # B's

# Each machine remembers the other without time limit, as after a link on the user's command.
remember_each_other() {
  local m o key
  for m in A B; do
    o=${peer[$m]} key="HKLM\\Software\\Quintrel\\802.11\\WFD\\Devices\\$(devmac "${peer[$m]}")"
    quiet "$m" reg add "$key" /v DeviceName /t REG_SZ /d "Machine $o" /f >/dev/null &&
      quiet "$m" reg add "$key" /v IntfMACAddr /t REG_SZ /d "${mac[$o]}" /f >/dev/null &&
      quiet "$m" reg add "$key" /v AuthnPeriod /t REG_DWORD /d 4294967295 /f >/dev/null ||
      { echo "$m: could not store Machine $o"; return 1; }
    echo "$m: remembers Machine $o as $(devmac "$o")"
  done
}

# Neither machine knows the other (an earlier run may have left them remembering), so that the
# add-device wizard meets a real request dialog on the other side.
forget_each_other() {
  local m
  for m in A B; do
    quiet "$m" reg delete "$WZ_DEVICES_KEY\\$(devmac "${peer[$m]}")" /f >/dev/null 2>&1
    echo "$m: does not remember Machine ${peer[$m]}"
  done
}

# Halcyx on both machines, until each shows its window and tray icon; their pids go to pids.
start_trays() {
  local m
  for m in A B; do
    on "$m" "$halcyx" &
    pids+=($!)
  done
  for m in A B; do
    on "$m" "$probe" show 120000 >/dev/null || { echo "$m: Halcyx shows no window or tray icon"; return 1; }
    echo "$m: Halcyx is running ($halcyx)"
  done
}

# B turns visible (its menu's listen command), so that A's discovery finds it; A connects the
# remembered B by its menu command; B accepts a remembered device by itself. Sets mainA and
# mainB; true when both show the connected icon.
link_trays() {
  local m link=1
  mainB=$(window B CHalcyxMainWindow 10000)
  drive B post "$mainB" $WM_COMMAND 104 0 >/dev/null && echo "B: listen (command 104)"
  mainA=$(window A CHalcyxMainWindow 10000)
  drive A post "$mainA" $WM_COMMAND 500 0 >/dev/null && echo "A: connect Machine B (command 500, stored device 0)"
  for m in A B; do
    if on "$m" "$probe" show ${ROAD_LINK_MS:-120000} 151 >/dev/null; then
      echo "$m: connected (tray icon 151)"
    else
      echo "$m: not connected in time (icon $(quiet "$m" "$probe" show 1000 | sed -n 's/.*tray icon \([0-9]*\).*/\1/p'))"
      link=0
    fi
  done
  [ $link = 1 ]
}

# B: "Receive files" from its main window; the receive wizard's handle once it waits.
open_receive() {
  drive B post "$mainB" $WM_COMMAND 106 0 >/dev/null && window B "$caption" 30000
}

# Mistrel's device chooser, when it shows: device 0, then Finish. True once chosen.
choose_device() {
  local chooser
  chooser=$(window A "Send Files with Wi-Fi Direct") &&
    drive A select "$(drive A send "$chooser" $PSM_GETCURRENTPAGEHWND 0 0)" $IDC_CHOOSER_LIST 0 >/dev/null &&
    drive A press "$chooser" $PSBTN_FINISH >/dev/null && echo "A: chose device 0 in the chooser"
}

result_rows() { # Mistrel's sheet, rows, seconds: the result page's rows once it lists that many
  local end=$((SECONDS + $3)) page rows
  while [ $SECONDS -lt $end ]; do
    page=$(drive A send "$1" $PSM_GETCURRENTPAGEHWND 0 0) && rows=$(drive A rows "$page" $IDC_RES_LIST) &&
      [ "$(grep -c . <<<"$rows")" -ge "$2" ] && { echo "$rows"; return 0; }
    sleep 0.5
  done
  return 1
}

# The tray of a machine ends cleanly; the stop's own line names the machine.
stop_tray() { on "$1" "$probe" stop 30000; }
