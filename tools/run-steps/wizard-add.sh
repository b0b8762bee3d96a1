# The add-device wizard between two machines, as their users would work it, sourced by the
# two-machine steps after lib.sh (it uses on, quiet, drive, window, devmac and the variables
# driver and probe). Halcyx runs on both machines, neither remembering the other.
#   wizard_add FROM TO: FROM adds TO through its wizard, TO's user accepts the request with
#   "remember" checked; true when both are connected and remember each other.

# Window messages, ids and texts as the programs show them (English resource library).
WZ_WM_COMMAND=0x111 WZ_TRAY_NOTIFY=0x401 WZ_BALLOON_CLICK=0x405
WZ_PSM_GETCURRENTPAGEHWND=0x476 WZ_PSM_HWNDTOINDEX=0x481 WZ_PSBTN_NEXT=1 WZ_PSBTN_CANCEL=5
WZ_ID_ADD_DEVICE=101 WZ_ID_LISTEN=104 WZ_NEXT_BUTTON=0x3024
WZ_IDC_DEVICE_LIST=1000 WZ_IDC_DEVICE_STATUS=1004 WZ_IDC_SUCC_NAME=1008
WZ_IDC_REMEMBER=1026 WZ_IDC_QUESTION=1027 WZ_IDOK=1
WZ_ADD_TITLE="Add a Wi-Fi Direct Device" WZ_REQUEST_TITLE="Wi-Fi Direct Connection Request"
WZ_CONNECTING="Connecting..." WZ_CONNECTED="Connected." WZ_TRY_AGAIN="Try again"
WZ_DEVICES_KEY='HKLM\Software\Quintrel\802.11\WFD\Devices'
# Deadlines, generous for a loaded machine; the waits end as soon as their condition holds.
WZ_LIST_S=${WIZARD_LIST_S:-90} WZ_REQUEST_S=${WIZARD_REQUEST_S:-60} WZ_LINK_MS=${WIZARD_LINK_MS:-150000}

wz_page() { drive "$1" send "$2" $WZ_PSM_GETCURRENTPAGEHWND 0 0; } # machine, sheet
wz_page_index() { # machine, sheet: the index of the current page
  local page
  page=$(wz_page "$1" "$2") && drive "$1" send "$2" $WZ_PSM_HWNDTOINDEX "$page" 0
}
wz_listed() { # machine, page, name: true when the device list shows that name
  drive "$1" rows "$2" $WZ_IDC_DEVICE_LIST | cut -f1 | grep -qxF "$3"
}

# The device list page: pick the device by its name and press Next once; the page connects.
wz_pick() { # machine, sheet, page, name
  local m=$1 sheet=$2 page=$3 name=$4 end status
  drive "$m" select "$page" $WZ_IDC_DEVICE_LIST --text "$name" >/dev/null || { echo "$m: $name cannot be picked"; return 1; }
  drive "$m" press "$sheet" $WZ_PSBTN_NEXT >/dev/null
  end=$((SECONDS + 60))
  while [ $SECONDS -lt $end ]; do
    status=$(drive "$m" text "$page" $WZ_IDC_DEVICE_STATUS)
    if [ "$status" = "$WZ_CONNECTING" ] || [ "$status" = "$WZ_CONNECTED" ]; then
      echo "$m: picked $name and pressed Next: $status"
      return 0
    fi
    if [ "$(wz_page "$m" "$sheet")" != "$page" ]; then
      echo "$m: picked $name and pressed Next: the wizard moved on"
      return 0
    fi
    if [ "$(drive "$m" text "$sheet" $WZ_NEXT_BUTTON)" = "$WZ_TRY_AGAIN" ]; then
      echo "$m: Next after picking $name met the try-again view"
      return 1
    fi
    sleep 0.5
  done
  return 1
}

# TO's user: a click on the request balloon, then "remember" checked and Accept in the dialog.
# Clicks before the request is queued do nothing; they go on until the dialog shows. FROM's
# radio waits 30 s for the answer: few programs are started on the way.
wz_accept() { # machine, its main window, its tray icon id, the requester's name
  local m=$1 main=$2 icon=$3 from=$4 dialog='' end=$((SECONDS + WZ_REQUEST_S))
  while [ -z "$dialog" ] && [ $SECONDS -lt $end ]; do
    drive "$m" post "$main" $WZ_TRAY_NOTIFY "$icon" $WZ_BALLOON_CLICK >/dev/null
    dialog=$(window "$m" "$WZ_REQUEST_TITLE" 2000) || dialog=
  done
  [ -n "$dialog" ] || { echo "$m: no request dialog within $WZ_REQUEST_S s of balloon clicks"; return 1; }
  local question
  question=$(drive "$m" text "$dialog" $WZ_IDC_QUESTION)
  echo "$m: balloon clicked; the request dialog asks: $question"
  [[ $question == *"$from"* ]] || { echo "$m: the question does not name $from"; return 1; }
  drive "$m" click "$dialog" $WZ_IDC_REMEMBER >/dev/null &&
    drive "$m" click "$dialog" $WZ_IDOK >/dev/null || { echo "$m: the dialog's buttons cannot be clicked"; return 1; }
  end=$((SECONDS + 30))
  while window "$m" "$WZ_REQUEST_TITLE" >/dev/null; do
    [ $SECONDS -lt $end ] || { echo "$m: the request dialog stays open after Accept"; return 1; }
    sleep 0.5
  done
  echo "$m: accepted with \"remember\" checked"
}

# Machine m remembers machine o: its stored device under Devices\<o's device MAC>. With a
# period given, the stored AuthnPeriod must be that one.
wz_remembers() { # machine, other machine, [period]
  local m=$1 o=$2 want=${3:-} key out name period
  key="$WZ_DEVICES_KEY\\$(devmac "$o")"
  out=$(quiet "$m" reg query "$key") || { echo "$m: does not remember Machine $o (no $key)"; return 1; }
  name=$(sed -n 's/^ *DeviceName *REG_SZ *//p' <<<"$out")
  period=$(sed -n 's/^ *AuthnPeriod *REG_DWORD *//p' <<<"$out")
  echo "$m: remembers $name as $(devmac "$o"), AuthnPeriod ${period:-none}"
  [ "$name" = "Machine $o" ] && { [ -z "$want" ] || [ "$((period))" = "$((want))" ]; }
}

wizard_add() { # FROM TO
  local from=$1 to=$2 main_from main_to icon sheet page end index shown m ok=1
  main_from=$(window "$from" CHalcyxMainWindow 10000) || { echo "$from: no Halcyx main window"; return 1; }
  main_to=$(window "$to" CHalcyxMainWindow 10000) || { echo "$to: no Halcyx main window"; return 1; }
  # The available icon: the radio is up, so that the listen command finds its adapter.
  icon=$(quiet "$to" "$probe" show 60000 101 | sed -n 's/.*tray icon \([0-9]*\).*/\1/p')
  [ "$icon" = 101 ] || { echo "$to: Halcyx shows no available tray icon (icon ${icon:-none})"; return 1; }

  drive "$to" post "$main_to" $WZ_WM_COMMAND $WZ_ID_LISTEN 0 >/dev/null && echo "$to: listen (command $WZ_ID_LISTEN)"
  drive "$from" post "$main_from" $WZ_WM_COMMAND $WZ_ID_ADD_DEVICE 0 >/dev/null
  sheet=$(window "$from" "$WZ_ADD_TITLE" 60000) || { echo "$from: no add-device wizard (command $WZ_ID_ADD_DEVICE)"; return 1; }
  echo "$from: the add-device wizard is open (command $WZ_ID_ADD_DEVICE)"
  page=$(wz_page "$from" "$sheet")
  end=$((SECONDS + WZ_LIST_S))
  until wz_listed "$from" "$page" "Machine $to"; do
    [ $SECONDS -lt $end ] || { echo "$from: Machine $to not listed within $WZ_LIST_S s"; return 1; }
    sleep 1
  done
  echo "$from: the device list shows: $(drive "$from" rows "$page" $WZ_IDC_DEVICE_LIST | cut -f1 | paste -sd, | sed 's/,/, /g')"
  wz_pick "$from" "$sheet" "$page" "Machine $to" || { echo "$from: could not pick Machine $to and press Next"; return 1; }

  wz_accept "$to" "$main_to" "$icon" "Machine $from" || ok=0
  for m in "$from" "$to"; do
    if [ $ok = 1 ] && quiet "$m" "$probe" show "$WZ_LINK_MS" 151 >/dev/null; then
      echo "$m: connected (tray icon 151)"
    else
      echo "$m: not connected (tray icon $(quiet "$m" "$probe" show 1000 | sed -n 's/.*tray icon \([0-9]*\).*/\1/p'))"
      ok=0
    fi
  done

  # The wizard on FROM: the success page (1) names the device; its close button ends it.
  end=$((SECONDS + WZ_LINK_MS / 1000))
  while index=$(wz_page_index "$from" "$sheet") && [ "$index" = 0 ] && [ $SECONDS -lt $end ]; do sleep 1; done
  case $index in
  1) shown=$(drive "$from" text "$(wz_page "$from" "$sheet")" $WZ_IDC_SUCC_NAME)
     echo "$from: the wizard shows its success page for $shown"
     [ "$shown" = "Machine $to" ] || ok=0 ;;
  2) echo "$from: the wizard shows its failure page"; ok=0 ;;
  *) echo "$from: the wizard stays on page ${index:-none}"; ok=0 ;;
  esac
  drive "$from" press "$sheet" $WZ_PSBTN_CANCEL >/dev/null
  end=$((SECONDS + 30))
  while window "$from" "$WZ_ADD_TITLE" >/dev/null && [ $SECONDS -lt $end ]; do sleep 0.5; done
  if window "$from" "$WZ_ADD_TITLE" >/dev/null; then echo "$from: the wizard stays open"; ok=0
  else echo "$from: the wizard is closed"; fi

  wz_remembers "$from" "$to" || ok=0
  wz_remembers "$to" "$from" 0xFFFFFFFF || ok=0
  [ $ok = 1 ]
}
