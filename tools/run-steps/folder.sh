# Corvane's device folder on a machine of the test bed, for the road (sourced after its helpers
# quiet and the variable build exist).
#   folder_rows M   registers Corvane in M's prefix when another library (or none) is registered,
#                   then prints "M: folder row: NAME | MAC[ | STATUS]" for each row of the folder;
#                   true when at least one row shows.

folder_clsid='{EB426932-E80C-48EF-BC3D-ECF1C8EAC935}'

folder_module() { # the Corvane.dll to register: the laid-out one when there is one
  if [ -f "$build/dist/Corvane.dll" ]; then echo "$build/dist/Corvane.dll"; else echo "$build/explorer/Corvane.dll"; fi
}

folder_winpath() { printf 'Z:%s' "${1//\//\\}"; }

# Registered when the folder's class names this very file as its server.
folder_registered() { # machine, Windows path of the library
  quiet "$1" reg query "HKCR\\CLSID\\$folder_clsid\\InprocServer32" /ve 2>/dev/null | grep -qiF -- "$2"
}

folder_register() { # machine: true when Corvane is (now) registered from the wanted library
  local m=$1 dll rc
  dll=$(folder_winpath "$(folder_module)")
  folder_registered "$m" "$dll" && return 0
  quiet "$m" regsvr32 /s "$dll" >/dev/null
  rc=$?
  if [ $rc -ne 0 ] || ! folder_registered "$m" "$dll"; then
    echo "$m: Corvane could not be registered from $dll (regsvr32 exit $rc)"
    return 1
  fi
  echo "$m: Corvane registered from $dll"
}

folder_rows() { # machine
  local m=$1 out rc line n=0
  [ -f "$(folder_module)" ] || { echo "$m: no Corvane.dll in $build"; return 1; }
  folder_register "$m" || return 1
  out=$(quiet "$m" "$build/explorer/corvanerows.exe")
  rc=$?
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    echo "$m: folder row: $line"
    n=$((n + 1))
  done <<<"$out"
  case $rc in
    0) [ $n -gt 0 ] ;;
    1) echo "$m: the device folder shows no rows"; return 1 ;;
    *) echo "$m: the device folder could not be shown (corvanerows exit $rc)"; return 1 ;;
  esac
}
