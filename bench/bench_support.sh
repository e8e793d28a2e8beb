# shellcheck shell=bash
# Shell helpers shared by the whole-run benchmarks (sourced, not run):
# a scratch folder with the processes to stop, a private X server, and
# CPU readings from /proc.

# A scratch folder in $work; every process added to pids is stopped, and the
# folder removed, when the script exits.
bench_scratch() {
  work=$(mktemp -d)
  pids=()
  trap bench_cleanup EXIT
}
bench_cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

# A private X server on a free display, 1024 x 768 (the window opens at
# 640 x 480), exported as DISPLAY; $1 names the benchmark in the message if
# it does not start.
bench_xvfb() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.err" &
  pids+=($!)
  for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
  [[ -s $work/display ]] || { echo "$1: Xvfb did not start" >&2; exit 1; }
  DISPLAY=:$(head -n1 "$work/display")
  export DISPLAY
}

now_ns() { date +%s%N; }
# CPU time in ns of a process, all its threads.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%d", s}'; }
# Sleeps until the wall clock reaches $1 (ns since the epoch).
sleep_until() {
  local left=$(( $1 - $(now_ns) ))
  if (( left > 0 )); then sleep "$(awk -v n="$left" 'BEGIN {printf "%.3f", n / 1e9}')"; fi
}
# CPU share of a core, in percent, of process $1 over the wall times $2..$3 (ns).
cpu_between() {
  local pid=$1 from=$2 to=$3 c0 c1
  sleep_until "$from"; c0=$(cpu_ns "$pid")
  sleep_until "$to"; c1=$(cpu_ns "$pid")
  awk -v c=$((c1 - c0)) -v t=$((to - from)) 'BEGIN {printf "%.2f", 100 * c / t}'
}
