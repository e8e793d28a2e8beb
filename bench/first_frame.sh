#!/usr/bin/env bash
# Time from starting the game to the first frame its window shows, under a
# private X server (Xvfb): the median and the slowest of several runs.
#
# usage: bench/first_frame.sh [COMMAND [RUNS]]
#   COMMAND  default: build/quelvarnostik; e.g. `quelvarnostik`, the
#            installed game's command. Run in its own folder when
#            CHARSET.BSV lies beside it, otherwise in an empty folder, as a
#            player starts the installed game.
#   RUNS     default: 7
# The window reports each frame it shows on standard error with --trace
# (wall clock in microseconds); the script reads the first of those lines. Needs: Xvfb (Debian: xvfb).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/bench_support.sh
source "$root/bench/bench_support.sh"
game=${1:-$root/build/quelvarnostik}
runs=${2:-7}
if [[ $game != */* ]]; then
  game=$(command -v "$game") || { echo "first_frame: $1 is not on the PATH" >&2; exit 1; }
fi
game=$(realpath -s "$game")
[[ -x $game ]] || { echo "first_frame: $game is missing; build first" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "first_frame: Xvfb is not installed" >&2; exit 1; }

bench_scratch
bench_xvfb first_frame
export HOME=$work XDG_CONFIG_HOME=$work/config SDL_VIDEODRIVER=x11

folder=$work/run
mkdir -p "$folder"
[[ -f $(dirname "$game")/CHARSET.BSV ]] && folder=$(dirname "$game")
cd "$folder"
echo "first_frame: $game in $folder, $runs runs"

times=()
for run in $(seq "$runs"); do
  start=$(date +%s%N)
  "$game" --trace >/dev/null 2>"$work/trace.txt" &
  pid=$!
  for _ in $(seq 500); do grep -q '^present' "$work/trace.txt" 2>/dev/null && break; sleep 0.01; done
  first_us=$(awk '/^present/ {sub("wall_us=", "", $2); print $2; exit}' "$work/trace.txt")
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [[ -n $first_us ]] || { echo "first_frame: run $run showed no frame within 5 s" >&2; exit 1; }
  times+=("$(awk -v f="$first_us" -v s="$start" 'BEGIN {printf "%.1f", f / 1000 - s / 1e6}')")
done
printf '%s\n' "${times[@]}" | sort -n | awk '{t[NR] = $1} END {
  printf "first frame shown after start: median %.1f ms, slowest %.1f ms, fastest %.1f ms (aim: 300 ms)\n", t[int((NR + 1) / 2)], t[NR], t[1] }'
