#!/usr/bin/env bash
# The FTP client in machine A of its own test bed against pyftpdlib servers in machine B
# (plain, refusing ALLO, refusing STOR, refusing the login, closing the data connection
# mid-file). Exit 77 when no test bed can be made.
# usage: FTPClientTestbed.sh TESTBED EXE [gtest arguments]
set -uo pipefail
testbed=$1 exe=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
refserver=$here/../../transfer/tests/ftpclients/refserver.py
export TESTBED_NAME=${TESTBED_NAME:-wfdftpc}

"$testbed" check || exit $?
work=$(mktemp -d)
chmod 755 "$work"
trap '"$testbed" down; rm -rf "$work"' EXIT
"$testbed" up >/dev/null || exit 1

port=21
start() {
  local name=$1
  shift
  mkdir -p "$work/$name"
  "$testbed" run B /usr/bin/python3 "$refserver" --host 192.168.49.2 --port $port --root "$work/$name" \
    --passive-ports any "$@" >"$work/$name.log" 2>&1 &
  for _ in $(seq 50); do grep -q listening "$work/$name.log" && break; sleep 0.1; done
  export "FTP_REF_${name}_PORT=$port" "FTP_REF_${name}_ROOT=Z:${work//\//\\}\\$name"
  port=$((port == 21 ? 2121 : port + 1))
}
start PLAIN
start NOALLO --refuse-allo
start NOSTOR --refuse-stor
start NOLOGIN --refuse-login
start CUTDATA --close-data-after 100000
export FTP_REF_HOST=192.168.49.2

failed=0
run() { # scale filter
  local out rc
  out=$(HALCYX_TIMING_SCALE=$1 "$testbed" run A "$exe" --gtest_color=no --gtest_filter="$2" "${@:3}" 2>&1)
  rc=$?
  echo "$out"
  if [ $rc -ne 0 ] || ! grep -Eq '^\[  PASSED  \] [1-9]' <<<"$out"; then failed=1; fi
}
run 0.1 'AgainstRefServer.*:-*RefusedLogin*' "$@"
run 1 'AgainstRefServer.RefusedLogin*' "$@"
exit $failed
