# The helpers of the two-machine steps of tools/run, sourced by them. The caller sets
# testbed, driver and the arrays mac and peer (see road.sh) and exports TESTBED_DIR.
say() { echo "$*"; }
on() { # machine, program, arguments...; each line of output names the machine
  local m=$1; shift
  ZRDPEERSIM_DEVICENAME="Machine $m" ZRDPEERSIM_MACHINE="Machine $m" "$testbed" run "$m" "$@" 2>&1 |
    sed -u "s/\r\$//; s/^/$m: /"
  return "${PIPESTATUS[0]}"
}
quiet() { # machine, program, arguments...: its output only, without the carriage returns
  local m=$1; shift
  ZRDPEERSIM_DEVICENAME="Machine $m" ZRDPEERSIM_MACHINE="Machine $m" "$testbed" run "$m" "$@" 2>/dev/null |
    tr -d '\r'
  return "${PIPESTATUS[0]}"
}
drive() { local m=$1; shift; quiet "$m" "$driver" "$@"; }
window() { drive "$1" find --title "$2" --wait "${3:-0}"; } # machine, title, wait ms: the handle
prefix() { echo "$TESTBED_DIR/$1/prefix"; }
devmac() { # the device MAC of a machine: its interface MAC with bit 1 of the first byte flipped
  local m=${mac[$1]}
  printf '%02x%s' $((0x${m:0:2} ^ 2)) "${m:2}"
}
winpath() { printf 'Z:%s' "${1//\//\\}"; }
running() { kill -0 "$1" 2>/dev/null; }
until_gone() { # pid, seconds: true when it ended in time
  local end=$((SECONDS + $2))
  while running "$1"; do [ $SECONDS -lt "$end" ] || return 1; sleep 0.5; done
}
commas() { local out= x; for x in "$@"; do out+="${out:+, }$x"; done; echo "${out:-nothing}"; }
