#!/usr/bin/env bash
# Runs a test program with one reference FTP server (pyftpdlib) per behaviour on loopback:
# plain, refusing ALLO, refusing STOR, refusing the login, closing the data connection
# mid-file. The program finds each through FTP_REF_<NAME>_PORT and FTP_REF_<NAME>_ROOT (the
# root as a Windows path under Wine).
# usage: withrefservers.sh WINE_RUN PREFIX EXE [ARGS...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
refserver=$here/../../transfer/tests/ftpclients/refserver.py
wine_run=$1 prefix=$2
shift 2
py=/usr/bin/python3
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
start() {
  local name=$1 port
  shift
  mkdir -p "$work/$name"
  port=$($py -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  $py "$refserver" --root "$work/$name" --port "$port" --passive-ports any "$@" >"$work/$name.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do grep -q listening "$work/$name.log" && break; sleep 0.1; done
  export "FTP_REF_${name}_PORT=$port" "FTP_REF_${name}_ROOT=Z:${work//\//\\}\\$name"
}
start PLAIN
start NOALLO --refuse-allo
start NOSTOR --refuse-stor
start NOLOGIN --refuse-login
start CUTDATA --close-data-after 100000
"$wine_run" "$prefix" "$@"
