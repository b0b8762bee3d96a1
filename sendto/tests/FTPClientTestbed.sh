#!/usr/bin/env bash
# The FTP client in machine A of its own test bed against our receive server under Wine in
# machine B (SERVE, when given), then against pyftpdlib servers there (plain, refusing ALLO,
# refusing STOR, refusing the login, closing the data connection mid-file). Exit 77 when no
# test bed can be made.
# usage: FTPClientTestbed.sh TESTBED EXE [SERVE]
set -uo pipefail
testbed=$1 exe=$2 serve=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
refserver=$here/../../transfer/tests/ftpclients/refserver.py
export TESTBED_NAME=${TESTBED_NAME:-wfdftpc}

"$testbed" check || exit $?
work=$(mktemp -d)
chmod 755 "$work"
trap '"$testbed" down; rm -rf "$work"' EXIT
"$testbed" up >/dev/null || exit 1

failed=0
run() { # scale filter
  local out rc
  out=$(HALCYX_TIMING_SCALE=$1 "$testbed" run A "$exe" --gtest_color=no --gtest_filter="$2" 2>&1)
  rc=$?
  echo "$out"
  if [ $rc -ne 0 ] || ! grep -Eq '^\[  PASSED  \] [1-9]' <<<"$out"; then failed=1; fi
}
export FTP_REF_HOST=192.168.49.2

if [ -n "$serve" ]; then
  echo "== our receive server in machine B"
  drive=${TESTBED_DIR:?}/B/prefix/drive_c
  rm -rf "$drive/ftprecv" "$drive/ftprecv.stop"
  "$testbed" run B "$serve" 'C:\ftprecv' 192.168.49.1 'C:\ftprecv.stop' >"$work/serve.log" 2>&1 &
  serving=$!
  for _ in $(seq 600); do grep -q 'serve: listening' "$work/serve.log" && break; sleep 0.1; done
  FTP_REF_PLAIN_PORT=21 FTP_REF_PLAIN_ROOT="Z:${drive//\//\\}\\ftprecv" \
    run 0.1 'AgainstRefServer.EveryFile*:AgainstRefServer.EmptyAndMissing*:AgainstRefServer.Abort*'
  touch "$drive/ftprecv.stop"
  wait $serving
  cat "$work/serve.log"
fi

echo "== pyftpdlib in machine B"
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
run 0.1 'AgainstRefServer.*:-*RefusedLogin*'
run 1 'AgainstRefServer.RefusedLogin*'
exit $failed
