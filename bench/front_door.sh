#!/usr/bin/env bash
# The score service's front door under attack, on loopback: the service
# from BUILD on 127.0.0.1 with a fresh SQLite file and one run in its table,
# then, one after another, slowhttptest's slow headers (slowloris), slow
# bodies and slow reads (1,000 connections each, ATTACK seconds), and wrk on
# /api/scores, / and a GIF, with kept connections (4) and with a new
# connection a request (Connection: close), WRK seconds each. Meanwhile
# bench/front_door_probe.py asks /healthz and /api/scores every 200 ms from
# 127.0.0.2, as another player would. Prints, per attack, the probe's p50,
# p99 and slowest answer, its answers that failed or took over a second,
# the service's peak resident memory, and wrk's requests a second.
# The service runs with --connections-per-client 5000 so that all 1,000
# slow connections are held (its default, 64, would refuse most of them
# from one address at once): the event loop itself is what is measured.
#   bench/front_door.sh [BUILD] [ATTACK_SECONDS] [WRK_SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/bench_support.sh
source bench/bench_support.sh
build=${1:-build}
attack=${2:-60}
load=${3:-15}
for exe in quelvarnostik-scores quelvarnostik-replay; do
  [[ -x $build/$exe ]] || { echo "front_door: no $build/$exe (build the target quelvarnostik-scores)" >&2; exit 1; }
done
for tool in slowhttptest wrk curl python3; do
  command -v "$tool" >/dev/null || { echo "front_door: $tool is missing (scripts/install-deps.sh tests)" >&2; exit 1; }
done
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
bench_scratch

# A run in the table, and its GIF made once (the benchmark reads it).
mkdir -p "$work/record"
cp "$build/CHARSET.BSV" "$work/record/"
grep -v ' dump ' tests/golden/scripts/long-play.txt >"$work/record/keys.txt"
(cd "$work/record" && "$OLDPWD/$build/quelvarnostik-replay" --script keys.txt --record recording.txt --until 60000 >/dev/null)
"$build/quelvarnostik-scores" --port 0 --data "$work/data" --rate-limit 0 --answer-wait 30 --connections-per-client 5000 \
  >"$work/out" 2>"$work/log" &
service=$!
pids+=("$service")
for _ in $(seq 100); do grep -q listening "$work/out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/out")
[[ -n $port ]] || { echo "front_door: the service did not start" >&2; cat "$work/log" >&2; exit 1; }
base=http://127.0.0.1:$port
id=$(curl -s --max-time 60 -H 'Content-Type: text/plain' --data-binary @"$work/record/recording.txt" "$base/api/runs?name=bench" |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["id"])')
gif=/api/runs/$id/movie.gif
curl -s --max-time 120 -o "$work/movie.gif" "$base$gif"
echo "front_door: service on port $port, $(nproc) core(s); GIF $gif of $(stat -c %s "$work/movie.gif") bytes"
printf '%-34s %8s %8s %8s %6s %6s %9s %10s\n' attack p50_ms p99_ms max_ms failed over1s peak_MiB wrk_req/s

# Runs "$@" (bounded by its own duration, and by a timeout beside it) while
# the probe asks; prints the row named $1.
measure() {
  local name=$1 seconds=$2
  shift 2
  python3 bench/front_door_probe.py "$port" "$service" "$((seconds + 2))" "$work/probe" &
  local probe=$!
  sleep 1
  timeout --kill-after=5 "$((seconds + 30))" "$@" >"$work/attack" 2>&1 || true
  wait "$probe"
  local rps
  rps=$(sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p' "$work/attack")
  # slowhttptest: the most connections it held open at once, and how it ended.
  sed -i 's/\x1b\[[0-9;]*m//g' "$work/attack"
  if grep -q '^connected:' "$work/attack"; then
    held=$(awk '/^connected:/ {if ($2 > m) m = $2} END {print m + 0}' "$work/attack")
    ended=$(sed -n 's/^Test ended on \(.*\)/\1/p' "$work/attack" | tail -n1)
    why=$(sed -n 's/^Exit status: *//p' "$work/attack" | tail -n1)
    echo "  ($held connections held at once at most; the test ended on the $ended: $why)" >"$work/note"
  else
    : >"$work/note"
  fi
  python3 - "$work/probe" "$name" "${rps:--}" <<'PY'
import sys
ms, failed, over, rss = [], 0, 0, 0
for line in open(sys.argv[1]):
    f = line.split()
    if f[0] == "rss":
        rss = max(rss, int(f[1]))
        continue
    status, t = int(f[1]), float(f[2])
    ms.append(t)
    failed += status != 200
    over += t > 1000
ms.sort()
pick = lambda q: ms[min(len(ms) - 1, int(q * len(ms)))] if ms else float("nan")
print(f"{sys.argv[2]:<34} {pick(0.5):8.1f} {pick(0.99):8.1f} {ms[-1] if ms else float('nan'):8.1f} {failed:6d} {over:6d} {rss / 1024:9.1f} {sys.argv[3]:>10}")
PY
  cat "$work/note"
}

measure "idle (no attack)" 5 sleep 5
measure "slowloris (-H, 1000 conn)" "$attack" slowhttptest -H -c 1000 -r 500 -i 5 -l "$attack" -p 3 -u "$base/api/scores"
measure "slow body (-B, 1000 conn)" "$attack" slowhttptest -B -c 1000 -r 500 -i 5 -s 8192 -l "$attack" -p 3 -u "$base/api/runs"
measure "slow read (-X, 1000 conn)" "$attack" slowhttptest -X -c 1000 -r 500 -l "$attack" -p 3 -w 32 -y 64 -n 5 -z 32 -k 3 -u "$base$gif"
for target in /api/scores / "$gif"; do
  measure "wrk keep-alive 4 conn $target" "$load" wrk -t2 -c4 -d"${load}s" "$base$target"
  measure "wrk new conn 4 conn $target" "$load" wrk -t2 -c4 -d"${load}s" -H 'Connection: close' "$base$target"
done
echo "front_door: peak resident memory of the whole run: $(sed -n 's/^VmHWM: *//p' /proc/"$service"/status)"
