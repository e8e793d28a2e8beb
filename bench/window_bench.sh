#!/usr/bin/env bash
# Measures the window front-end, quelvarnostik, in whole runs under a private
# X server (Xvfb), and prints the figures:
#   - host CPU per wall-clock second and wake-ups per second at the circle
#     question and at the play-again prompt (the program polls the keyboard
#     port and nothing changes on screen), side by side with a bare SDL2
#     window of the same size showing a still picture (bench/bare_window),
#     both measured over the same 5 rounds of 2 s, medians;
#   - host CPU while a game plays at the start pace (FrameDelay 50) and at
#     full speed (FrameDelay 0), the keys coming from a script that
#     bench/window_player recorded headless and the window plays back at the
#     same emulated times (--replay);
#   - the mean frame period at FrameDelay 50 against the emulated one (the
#     nominal pause of about 51 ms plus the drawing), and the 99th percentile
#     of how late frames reach the window against their emulated time;
#   - the time from start to the title, disc and question on screen, and peak memory
#     (/usr/bin/time -v).
# The window reports each frame it shows on standard error with --trace;
# the script reads those lines.
#
# usage: bench/window_bench.sh [BUILD_DIR]    (default: build)
# Needs: Xvfb, xdotool, /usr/bin/time (Debian: xvfb xdotool time).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/bench_support.sh
source "$root/bench/bench_support.sh"
build=$(cd "${1:-$root/build}" && pwd)
game=$build/quelvarnostik
player=$build/bench/window_player
bare=$build/bench/bare_window
for need in "$game" "$player" "$bare" "$build/CHARSET.BSV"; do
  [[ -e $need ]] || { echo "window_bench: $need is missing; build first (cmake --build $build)" >&2; exit 1; }
done
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "window_bench: $tool is not installed" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "window_bench: /usr/bin/time is not installed (Debian package: time)" >&2; exit 1; }

bench_scratch

bench_xvfb window_bench
export HOME=$work XDG_CONFIG_HOME=$work/config SDL_VIDEODRIVER=x11
mkdir -p "$work/run"
cp "$build/CHARSET.BSV" "$work/run/"
cd "$work/run"

# CPU time in ns and times scheduled to run (wake-ups) of a process, all its threads.
cpu_runs() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{c += $1; n += $3} END {printf "%d %d", c, n}'; }
# Processes $1 and $2 side by side over 5 rounds of 2 s: the medians of the
# CPU share (% of a core) and the wake-ups per second of each:
# "cpu1 wakeups1 cpu2 wakeups2".
side_by_side() {
  local a=$1 b=$2 t0 t1 a0 a1 b0 b1
  for _ in 1 2 3 4 5; do
    t0=$(now_ns); a0=$(cpu_runs "$a"); b0=$(cpu_runs "$b")
    sleep 2
    t1=$(now_ns); a1=$(cpu_runs "$a"); b1=$(cpu_runs "$b")
    echo "$t0 $t1 $a0 $a1 $b0 $b1"
  done | awk '
    function median(v, n,   i, j, x) { for (i = 2; i <= n; i++) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]; v[j + 1] = x } return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }
    { dt = $2 - $1; n++
      ca[n] = 100 * ($5 - $3) / dt; wa[n] = ($6 - $4) * 1e9 / dt
      cb[n] = 100 * ($9 - $7) / dt; wb[n] = ($10 - $8) * 1e9 / dt }
    END { printf "%.3f %.1f %.3f %.1f\n", median(ca, n), median(wa, n), median(cb, n), median(wb, n) }'
}
# Starts the bare SDL2 window, as big as the game's window $1; its process in bare_pid.
start_bare() {
  local size
  size=$(xdotool getwindowgeometry "$1" | awk '/Geometry:/ {sub("x", " ", $2); print $2}')
  # shellcheck disable=SC2086  # WIDTH HEIGHT
  "$bare" $size &
  bare_pid=$!
  pids+=("$bare_pid")
  xdotool search --sync --onlyvisible --name '^bare_window$' >/dev/null
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1fx", a / b; else printf "n/a" }'; }
# The game started under /usr/bin/time: its process, once it is there.
child_of() { for _ in $(seq 100); do local c; c=$(pgrep -P "$1" | head -n1) && [[ -n $c ]] && { echo "$c"; return; }; sleep 0.05; done; }

echo "window_bench: $game on display $DISPLAY"

# --- Run 1: start-up and the circle question ---------------------------------
start=$(now_ns)
/usr/bin/time -v -o "$work/time1.txt" "$game" --trace >"$work/out1.txt" 2>"$work/trace1.txt" &
timer=$!
pids+=("$timer")
pid=$(child_of "$timer")
window=$(xdotool search --sync --onlyvisible --name '^QUELVARNOSTIK$' | head -n1)
for _ in $(seq 100); do grep -q '^present' "$work/trace1.txt" 2>/dev/null && break; sleep 0.05; done
start_bare "$window"
sleep_until $((start + 2000000000))
# The title, the disc and the question: the last frame shown before the
# program settled into waiting (nothing changes on screen after it).
first_us=$(awk '/^present/ {sub("wall_us=", "", $2); t = $2} END {print t}' "$work/trace1.txt")
first_ms=$(awk -v f="$first_us" -v s="$start" 'BEGIN {printf "%.0f", f / 1000 - s / 1e6}')
read -r question question_wakes bare_q bare_q_wakes < <(side_by_side "$pid" "$bare_pid")
kill -TERM "$pid" "$bare_pid"
wait "$timer" || true
wait "$bare_pid" || true

# --- Run 3: the play-again prompt (Y, the ball pushed into the right wall) ----------
printf '300 press y\n400 release y\n600 press right\n1600 release right\n' >"$work/prompt.txt"
"$game" --replay "$work/prompt.txt" >"$work/out3.txt" 2>&1 &
pid=$!
pids+=("$pid")
window=$(xdotool search --sync --onlyvisible --name '^QUELVARNOSTIK$' | head -n1)
start_bare "$window"
sleep 4  # the prompt is up after about 3 s
read -r prompt prompt_wakes bare_p bare_p_wakes < <(side_by_side "$pid" "$bare_pid")
kill -TERM "$pid" "$bare_pid"
wait "$pid" || true
wait "$bare_pid" || true

# --- Run 2: a long game played from a recorded script --------------------------
"$player" "$work/script.txt" 90000 >"$work/player.txt"
read -r full_from full_to < <(awk '/^full-speed/ {print $2, $3; exit}' "$work/player.txt")
[[ -n ${full_from:-} ]] || { echo "window_bench: the recorded game never reached full speed" >&2; exit 1; }
/usr/bin/time -v -o "$work/time2.txt" "$game" --replay "$work/script.txt" --trace >"$work/out2.txt" 2>"$work/trace2.txt" &
timer=$!
pids+=("$timer")
pid=$(child_of "$timer")
for _ in $(seq 100); do grep -q '^present' "$work/trace2.txt" 2>/dev/null && break; sleep 0.05; done
# Emulated ms m falls due at zero_ns + m ms: the first frame shown was due
# at its own emulated time. The recording types ahead (Y at 150 ms, before
# the question is asked), so the start-up runs free only up to that key and
# the clock is locked from there: the game below is paced, and seen, whole.
zero_ns=$(awk '/^present/ {sub("wall_us=", "", $2); sub("emu_us=", "", $3); printf "%.0f000\n", $2 - $3; exit}' "$work/trace2.txt")
at() { echo $(( zero_ns + $1 * 1000000 )); }
# The first game: the answer at about 0.2 s, FrameDelay 50 until score 100 (about 5.8 s).
start_pace=$(cpu_between "$pid" "$(at 1000)" "$(at 5000)")
full_speed=$(cpu_between "$pid" "$(at $((full_from + 300)))" "$(at $((full_to - 300)))")
status=0
wait "$timer" || status=$?

# Frames at FrameDelay 50: shown-to-shown periods, wall clock against emulated.
frames=$(awk -v lo=1000000 -v hi=5000000 '
  /^present/ {
    sub("wall_us=", "", $2); sub("emu_us=", "", $3); w = $2 + 0; e = $3 + 0
    off = w - e
    if (n++ == 0) { base = off }
    if (off < base) base = off
    if (e >= lo && e <= hi) {
      if (pe > 0 && e - pe > 40000 && e - pe < 90000) { dw += w - pw; de += e - pe; k++ }
      late[m++] = off
    }
    pw = w; pe = e
  }
  END {
    for (i = 0; i < m; i++) late[i] -= base
    # the 99th percentile of the lateness, by sorting
    for (i = 1; i < m; i++) { v = late[i]; j = i - 1; while (j >= 0 && late[j] > v) { late[j + 1] = late[j]; j-- } late[j + 1] = v }
    p = int(0.99 * (m - 1) + 0.5)
    printf "%.2f %.2f %.2f %d", dw / k / 1000, de / k / 1000, late[p] / 1000, k
  }' "$work/trace2.txt")
read -r period_wall period_emu late_p99 nframes <<<"$frames"
full_frames=$(awk -v lo=$((full_from * 1000)) -v hi=$((full_to * 1000)) '
  /^present/ { sub("emu_us=", "", $3); e = $3 + 0; if (e >= lo && e <= hi) k++ } END { printf "%.1f", k / ((hi - lo) / 1e6) }' "$work/trace2.txt")
peak1=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time1.txt")
peak2=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time2.txt")

cat <<REPORT
title, disc and question after start   ${first_ms} ms            (bench/first_frame.sh compares it with a bare SDL2 window)
host CPU at the circle question        ${question} % of a core, ${question_wakes} wake-ups/s; bare SDL2 window ${bare_q} %, ${bare_q_wakes} wake-ups/s ($(ratio "$question" "$bare_q"); aim: 1.2x)
host CPU at the play-again prompt      ${prompt} % of a core, ${prompt_wakes} wake-ups/s; bare SDL2 window ${bare_p} %, ${bare_p_wakes} wake-ups/s ($(ratio "$prompt" "$bare_p"); aim: 1.2x)
host CPU at the start pace             ${start_pace} % of a core   (aim: 2.5 %)
host CPU at full speed                 ${full_speed} % of a core   (aim: 6 %; ${full_frames} frames/s shown, emulated ${full_from}..${full_to} ms)
frame period at FrameDelay 50          ${period_wall} ms wall, ${period_emu} ms emulated (${nframes} frames)
frame lateness, 99th percentile        ${late_p99} ms
peak memory                            $((peak1 / 1024)) MiB at the question, $((peak2 / 1024)) MiB over a whole game   (aim: 32 MiB)
scripted run ended with status         ${status}
REPORT
