#!/usr/bin/env bash
# Time from starting the game to its title, disc and circle question on
# screen, under a private X server (Xvfb), side by side with a bare SDL2
# window's first frame (bench/bare_window, the same size, started the same
# way, one run after the other): the median, slowest and fastest of several
# runs, and the ratio of the medians.
#
# usage: bench/first_frame.sh [COMMAND [RUNS]]
#   COMMAND  default: build/quelvarnostik; e.g. `quelvarnostik`, the
#            installed game's command. Run in its own folder when
#            CHARSET.BSV lies beside it, otherwise in an empty folder, as a
#            player starts the installed game.
#   RUNS     default: 15
# Both windows report each frame they show on standard error with --trace
# (wall clock in microseconds). The question is the last frame shown before
# the program settles into waiting for Y or N (nothing changes on screen
# after it). Needs: Xvfb (Debian: xvfb), and build/bench/bare_window.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/bench_support.sh
source "$root/bench/bench_support.sh"
game=${1:-$root/build/quelvarnostik}
runs=${2:-15}
bare=${QV_BARE_WINDOW:-$root/build/bench/bare_window}
if [[ $game != */* ]]; then
  game=$(command -v "$game") || { echo "first_frame: $1 is not on the PATH" >&2; exit 1; }
fi
game=$(realpath -s "$game")
[[ -x $game ]] || { echo "first_frame: $game is missing; build first" >&2; exit 1; }
[[ -x $bare ]] || { echo "first_frame: $bare is missing; build first (target bare_window)" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "first_frame: Xvfb is not installed" >&2; exit 1; }

bench_scratch
bench_xvfb first_frame
export HOME=$work XDG_CONFIG_HOME=$work/config SDL_VIDEODRIVER=x11

folder=$work/run
mkdir -p "$folder"
[[ -f $(dirname "$game")/CHARSET.BSV ]] && folder=$(dirname "$game")
cd "$folder"
echo "first_frame: $game in $folder, $runs runs, against $bare"

# Runs "$@" --trace, waits $1 seconds after its first frame, and prints the
# ms from the start to its last frame by then.
time_to_still() {
  local settle=$1 start pid last_us
  shift
  start=$(now_ns)
  "$@" --trace >/dev/null 2>"$work/trace.txt" &
  pid=$!
  for _ in $(seq 500); do grep -q '^present' "$work/trace.txt" 2>/dev/null && break; sleep 0.01; done
  sleep "$settle"
  last_us=$(awk '/^present/ {sub("wall_us=", "", $2); t = $2} END {print t}' "$work/trace.txt")
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [[ -n $last_us ]] || { echo "first_frame: $1 showed no frame within 5 s:" >&2; cat "$work/trace.txt" >&2; exit 1; }
  awk -v f="$last_us" -v s="$start" 'BEGIN {printf "%.1f\n", f / 1000 - s / 1e6}'
}
stats() { sort -n | awk '{t[NR] = $1} END {printf "%.1f %.1f %.1f\n", t[int((NR + 1) / 2)], t[NR], t[1]}'; }

game_times=() bare_times=()
for _ in $(seq "$runs"); do
  game_times+=("$(time_to_still 1.5 "$game")")
  bare_times+=("$(time_to_still 0.3 "$bare" 640 480)")
done
read -r gm gs gf < <(printf '%s\n' "${game_times[@]}" | stats)
read -r bm bs bf < <(printf '%s\n' "${bare_times[@]}" | stats)
printf 'title, disc and question shown after start: median %s ms, slowest %s ms, fastest %s ms\n' "$gm" "$gs" "$gf"
printf 'a bare SDL2 window'"'"'s first frame:        median %s ms, slowest %s ms, fastest %s ms\n' "$bm" "$bs" "$bf"
awk -v g="$gm" -v b="$bm" 'BEGIN {printf "ratio of the medians: %.2fx (aim: at most 1.5x)\n", g / b}'
