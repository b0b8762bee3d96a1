# Sourced by the receive test-bed scripts once testbed=, exe= and clear=(folders of B's C:) are
# set: makes the bed, empties B's Downloads and those folders, and gives the helpers that start
# the receive driver in B, follow its lines and end it. Exit 77 when no test bed can be made.
dir=${TESTBED_DIR:?}
export HALCYX_TIMING_SCALE=0.1

"$testbed" check || exit $?
run_pid=
stop() {
  [ -z "$run_pid" ] || kill "$run_pid" 2>/dev/null || true
  "$testbed" down
}
trap stop EXIT
set -e
"$testbed" up >/dev/null
set +e

drive=$dir/B/prefix/drive_c
# A bed kept from an earlier run may hold its files: a clash would be renamed, not compared.
for f in "${clear[@]}"; do rm -rf "${drive:?}/$f"; done
for d in "$drive"/users/*/Downloads; do [ -L "$d" ] || [ ! -d "$d" ] || rm -rf "${d:?}"/*; done
cmd_unix=$drive/recvcmd
src=$(mktemp -d)
log=$(mktemp)
failed=0
fail() { echo "FAILED: $*"; failed=1; }
wait_log() { # text [tenths]
  for _ in $(seq "${2:-600}"); do grep -qF -- "$1" "$log" && return 0; sleep 0.1; done
  return 1
}
start() { # rounds
  rm -f "$cmd_unix"; : >"$log"
  "$testbed" run B "$exe" 192.168.49.1 'C:\recvcmd' "$1" >"$log" 2>&1 &
  run_pid=$!
}
finish() { # exit status of the run
  wait "$run_pid"; local rc=$?; run_pid=; return $rc
}
