# The benchmarks' PIN=1 switch, sourced before the bed's first run: each machine's processes,
# its wineserver included, run on one CPU of their own (A on the highest CPU this shell may
# use, B on the next). A wineserver request costs several times more when the program and the
# server wake each other across CPUs; pinned figures show the cost of our own code.
pin_machines() {
  if [ "${PIN:-0}" != 1 ]; then
    echo "== unpinned (PIN=1 runs each machine on one CPU of its own)"
    return 0
  fi
  local cpus
  read -r -a cpus < <(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0))[-2:][::-1])')
  [ "${#cpus[@]}" = 2 ] || { echo "PIN=1 needs two CPUs"; return 1; }
  export TESTBED_CPU_A=${cpus[0]} TESTBED_CPU_B=${cpus[1]}
  echo "== pinned: machine A on CPU $TESTBED_CPU_A, machine B on CPU $TESTBED_CPU_B, wineservers included"
}

# Where each machine's wineserver may run, as a check that the pin took hold.
say_server_cpus() {
  local m p
  for m in A B; do
    for p in $(ip netns pids "$TESTBED_NAME$m" 2>/dev/null); do
      case $(cat "/proc/$p/comm" 2>/dev/null) in
        wineserver*) echo "$m: wineserver on CPUs $(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' "/proc/$p/status")" ;;
      esac
    done
  done
}
