#!/usr/bin/env bash
# Measures the web page against the window, side by side in one run, one
# after the other on the same machine:
#   - the window (quelvarnostik) under a private X server (Xvfb), and the page
#     in headless Chromium (Debian's, --disable-gpu, as the page's tests run
#     it) served on 127.0.0.1;
#   - at the circle question (the program polls the keyboard port, nothing
#     changes on screen), 2 s to 10 s after start;
#   - while a game plays at the start pace (FrameDelay 50), emulated 1 s to
#     5 s, the keys coming from a script that bench/window_player recorded
#     headless and both play back at the same emulated times (the window with
#     --replay, the page with ?script=...&realtime=1);
#   - CPU in % of a core: the window's process; all the browser's processes;
#     the page's main thread (DevTools performance metrics: TaskDuration, of
#     which ScriptDuration runs the program);
#   - the time to the first frame (the window: from the start of the process;
#     the page: from navigation, performance.now()), and what the page sends.
#
# usage: bench/web_bench.sh [BUILD_DIR [SITE_DIR]]   (default: build, build-web/site)
# Needs: ./test.sh (or ./web.sh --no-serve and a build with the benchmarks)
# once before; Xvfb, chromium, node.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/bench_support.sh
source "$root/bench/bench_support.sh"
build=$(cd "${1:-$root/build}" && pwd)
site=$(cd "${2:-$root/build-web/site}" && pwd)
game=$build/quelvarnostik
player=$build/bench/window_player
for need in "$game" "$player" "$build/CHARSET.BSV" "$site/index.html" "$root/tests/web/node_modules/playwright-core"; do
  [[ -e $need ]] || { echo "web_bench: $need is missing; run ./test.sh first" >&2; exit 1; }
done
for tool in Xvfb node; do
  command -v "$tool" >/dev/null || { echo "web_bench: $tool is not installed" >&2; exit 1; }
done

bench_scratch

mkdir -p "$work/run"
cp "$build/CHARSET.BSV" "$work/run/"
# The recorded game: the same keys at the same emulated times for both.
(cd "$work/run" && "$player" "$work/script.txt" 20000 >/dev/null)

# --- The window -----------------------------------------------------------------
bench_xvfb web_bench
(
  cd "$work/run"
  export HOME=$work XDG_CONFIG_HOME=$work/config SDL_VIDEODRIVER=x11

  start=$(now_ns)
  "$game" --trace >/dev/null 2>"$work/trace1.txt" &
  pid=$!
  for _ in $(seq 200); do grep -q '^present' "$work/trace1.txt" 2>/dev/null && break; sleep 0.02; done
  first_us=$(awk '/^present/ {sub("wall_us=", "", $2); print $2; exit}' "$work/trace1.txt")
  echo "window_first_frame_ms $(awk -v f="$first_us" -v s="$start" 'BEGIN {printf "%.0f", f / 1000 - s / 1e6}')"
  echo "window_question $(cpu_between "$pid" $((start + 2000000000)) $((start + 10000000000)))"
  kill -TERM "$pid"; wait "$pid" || true

  "$game" --replay "$work/script.txt" --trace >/dev/null 2>"$work/trace2.txt" &
  pid=$!
  for _ in $(seq 200); do grep -q '^present' "$work/trace2.txt" 2>/dev/null && break; sleep 0.02; done
  zero_ns=$(awk '/^present/ {sub("wall_us=", "", $2); print $2 "000"; exit}' "$work/trace2.txt")
  echo "window_play $(cpu_between "$pid" $((zero_ns + 1000000000)) $((zero_ns + 5000000000)))"
  kill -TERM "$pid"; wait "$pid" || true
) >"$work/window.txt"

# --- The page -------------------------------------------------------------------
node "$root/bench/web_bench.mjs" "$site" "$work/script.txt" >"$work/page.txt"

fig() { awk -v k="$1" -v i="${2:-2}" '$1 == k {print $i}' "$work/window.txt" "$work/page.txt"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.1fx", a / b; else print "-"}'; }
read -r _ site_raw site_gzip < <(grep '^page_site_bytes' "$work/page.txt")
cat <<REPORT
                                   window     page: browser   main thread (program)   main thread / window
circle question, % of a core       $(fig window_question)       $(fig page_question 2)          $(fig page_question 3) ($(fig page_question 4))              $(ratio "$(fig page_question 3)" "$(fig window_question)")
start pace (play), % of a core     $(fig window_play)       $(fig page_play 2)          $(fig page_play 3) ($(fig page_play 4))              $(ratio "$(fig page_play 3)" "$(fig window_play)")
first frame                        $(fig window_first_frame_ms) ms      $(fig page_first_frame_ms) ms after navigation
page sent on first load            $(fig page_transferred_bytes) bytes (uncompressed, as the test server sends it)
the site folder                    ${site_raw} bytes, ${site_gzip} bytes gzip -9; the program (.wasm + .js) $(fig page_program_gzip_bytes) bytes gzip -9
REPORT
