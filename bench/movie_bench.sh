#!/usr/bin/env bash
# Measures quelvarnostik-replay --movie: the GIF of a minute of play.
#   - two minutes of play are recorded by bench/window_player (a headless
#     player that keeps the ball alive, so the game speeds up as it goes) as
#     a script;
#   - the runner plays it without and with --movie, for the first minute
#     (the start pace) and for the second (faster: more frames), at 320 x 240
#     and at --scale 2; the host CPU (user + system, the best of three runs,
#     /usr/bin/time) of each run is taken, and the movie's cost is the
#     difference from the run without it;
#   - the GIF's size and frames are reported.
#
# usage: bench/movie_bench.sh [BUILD_DIR]    (default: build)
# Needs: /usr/bin/time (Debian: time).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runner=$build/quelvarnostik-replay
player=$build/bench/window_player
for need in "$runner" "$player" "$build/CHARSET.BSV"; do
  [[ -e $need ]] || { echo "movie_bench: $need is missing; build first (cmake --build $build)" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "movie_bench: /usr/bin/time is not installed (Debian package: time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/CHARSET.BSV" "$work/"
cd "$work"

"$player" script.txt 120000 >player.txt
# CPU seconds of a run of the runner with these arguments, the best of three.
cpu() {
  local best="" t
  for _ in 1 2 3; do
    /usr/bin/time -f "%U %S" -o time.txt "$runner" --script script.txt "$@" >out.txt || [[ $? == 124 ]]
    t=$(awk 'END {printf "%.3f", $1 + $2}' time.txt)
    if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN {exit !(a < b)}'; then best=$t; fi
  done
  echo "$best"
}
less() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a - b}'; }

echo "movie_bench: $runner"
echo "the player's full-speed stretches: $(awk '/^full-speed/ {printf "%d..%d ms ", $2, $3}' player.txt)"
for minute in 1 2; do
  from=$(((minute - 1) * 60000)) until=$((minute * 60000))
  plain=$(cpu --until "$until")
  one=$(cpu --until "$until" --movie one.gif --from "$from")
  frames=$(awk '/^movie:/ {print $3}' out.txt)
  two=$(cpu --until "$until" --movie two.gif --from "$from" --scale 2)
  cat <<REPORT
minute $minute of play (${from}..${until} ms): $frames frames
  the runner without a movie           $plain s CPU
  the movie at 320 x 240               $(less "$one" "$plain") s CPU (aim: under 1 s), $(($(stat -c %s one.gif) / 1024)) KiB
  the movie at 640 x 480 (--scale 2)   $(less "$two" "$plain") s CPU, $(($(stat -c %s two.gif) / 1024)) KiB
REPORT
done
