#!/usr/bin/env bash
# Measures quelvarnostik-replay --movie: the GIF of one minute of play.
#   - a minute of play is recorded by bench/window_player (a headless player
#     that keeps the ball alive through every pace of the game, full speed
#     included) as a script;
#   - the runner plays it three times without and with --movie (at
#     --scale 1 and 2), and the host CPU (user + system) of each run is
#     taken with /usr/bin/time: the movie's cost is the difference;
#   - the GIF's size, frames and length are reported.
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

"$player" script.txt 60000 >player.txt
# CPU seconds of one run of the runner, the best of three.
cpu() {
  local best=""
  for _ in 1 2 3; do
    /usr/bin/time -f "%U %S" -o time.txt "$runner" --script script.txt --until 60000 "$@" >out.txt || [[ $? == 124 ]]
    local t
    t=$(awk '{printf "%.3f", $1 + $2}' time.txt)
    if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN {exit !(a < b)}'; then best=$t; fi
  done
  echo "$best"
}

plain=$(cpu)
movie1=$(cpu --movie one.gif)
movie2=$(cpu --movie two.gif --scale 2)
frames=$(awk '/^movie:/ {print $3}' out.txt)
size1=$(stat -c %s one.gif)
size2=$(stat -c %s two.gif)
full=$(awk '/^full-speed/ {printf "%d..%d ms", $2, $3; exit}' player.txt)

cat <<REPORT
a minute of play (full speed ${full:-never}), ${frames} frames
runner without a movie                 ${plain} s CPU
runner with --movie (320 x 240)        ${movie1} s CPU   (the movie: $(awk -v a="$movie1" -v b="$plain" 'BEGIN {printf "%.3f", a - b}') s; aim: under 1 s)
runner with --movie --scale 2          ${movie2} s CPU   (the movie: $(awk -v a="$movie2" -v b="$plain" 'BEGIN {printf "%.3f", a - b}') s)
GIF size per minute                    $((size1 / 1024)) KiB at 320 x 240, $((size2 / 1024)) KiB at 640 x 480
REPORT
