# The benchmarks' view of a test-bed machine's processes, sourced after TESTBED_NAME is set:
# finding them, and the CPU each spends while a transfer runs, from the kernel's own count of
# that process (user and system time, as the process's own times give it).

# The Linux process of a program running in a machine, by a piece of its command line.
machine_pid() { # machine, pattern
  local p
  for p in $(ip netns pids "$TESTBED_NAME$1" 2>/dev/null); do
    tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -qi -- "$2" && { echo "$p"; return 0; }
  done
  return 1
}
wine_pid() { machine_pid "$@"; } # machine, program name
server_of() { # machine: its wineserver
  local p
  for p in $(ip netns pids "$TESTBED_NAME$1" 2>/dev/null); do
    case $(cat "/proc/$p/comm" 2>/dev/null) in wineserver*) echo "$p"; return 0 ;; esac
  done
  return 1
}

clock_ticks=$(getconf CLK_TCK)
cpu_ticks() { # pid: user and system ticks so far (0 once it is gone)
  local s
  s=$(cat "/proc/$1/stat" 2>/dev/null) || { echo 0; return; }
  s=${s##*) } # past the name, which may hold spaces
  awk '{ print $12 + $13 }' <<<"$s"
}

# Processes whose CPU a run counts: cpu_watch LABEL PID..., then cpu_start before the transfer
# and cpu_report BYTES after it, one "cpu-s/GiB:" line of LABEL=seconds-per-GiB.
cpu_labels=() cpu_pids=() cpu_marks=()
cpu_watch() { cpu_labels=() cpu_pids=(); while [ $# -ge 2 ]; do cpu_labels+=("$1") cpu_pids+=("$2"); shift 2; done; }
cpu_start() { local p; cpu_marks=(); for p in "${cpu_pids[@]}"; do cpu_marks+=("$(cpu_ticks "$p")"); done; }
cpu_report() { # bytes
  local i out=
  for i in "${!cpu_pids[@]}"; do
    out+=" ${cpu_labels[$i]}=$(per_gib "$(($(cpu_ticks "${cpu_pids[$i]}") - cpu_marks[i]))" "$1")"
  done
  echo "cpu-s/GiB:$out"
}
per_gib() { python3 -c "print(round($1 / $clock_ticks * 1073741824 / max($2, 1), 2))"; } # ticks, bytes

# Runs a command and prints the CPU seconds per GiB that it and its children spent, as
# "LABEL cpu-s/GiB=N" (for a sender that ends with its run, such as curl).
cpu_of() { # label, bytes, command...
  local label=$1 bytes=$2 TIMEFORMAT='%3U %3S' t rc
  shift 2
  { t=$({ time "$@" >&3 2>&4; } 2>&1); } 3>&1 4>&2
  rc=$?
  echo "$label cpu-s/GiB=$(python3 -c "print(round(($(tr ' ' + <<<"$t")) * 1073741824 / max($bytes, 1), 2))")"
  return $rc
}
