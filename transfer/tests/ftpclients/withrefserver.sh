#!/usr/bin/env bash
# Runs a test program with the reference FTP server listening on loopback; the program
# finds it through FTP_REF_PORT and FTP_REF_ROOT (the root as a Windows path under Wine).
# usage: withrefserver.sh WINE_RUN PREFIX EXE [ARGS...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$1 prefix=$2
shift 2
py=/usr/bin/python3
work=$(mktemp -d)
port=$($py -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
$py "$here/refserver.py" --root "$work" --port "$port" --passive-ports any >"$work.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$work" "$work.log"' EXIT
for _ in $(seq 50); do grep -q listening "$work.log" && break; sleep 0.1; done
export FTP_REF_PORT=$port FTP_REF_ROOT="Z:${work//\//\\}"
"$wine_run" "$prefix" "$@"
