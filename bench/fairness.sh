#!/usr/bin/env bash
# The score service's queue under a flood, on loopback: one address
# (127.0.0.1) keeps sending two-hour recordings (a game started every five
# seconds for two hours of play), while another player (127.0.0.2, curl bound
# to that source address) submits one-minute games one after another. For
# each one-minute game: how long its verdict took, against the aim of twice
# its own replay plus one replay of the longest job running (both read from
# the service's log). Also: CPU seconds per verified minute of play, and
# what the flooding address made the service spend.
#   bench/fairness.sh [BUILD] [SHORT_GAMES] [WORKERS]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/bench_support.sh
source bench/bench_support.sh
build=${1:-build}
games=${2:-8}
workers=${3:-$(nproc)}
for exe in quelvarnostik-scores quelvarnostik-replay; do
  [[ -x $build/$exe ]] || { echo "fairness: no $build/$exe (build the target quelvarnostik-scores)" >&2; exit 1; }
done
command -v curl >/dev/null || { echo "fairness: curl is needed" >&2; exit 1; }
bench_scratch

header='# QUELVARNOSTIK replay, rules 1'
# A two-hour recording: Y pressed every five seconds (a new game each time);
# $1 moves its first key so that each is a game of its own.
long_recording() {
  {
    echo "$header"
    echo "$((400 + $1 % 45 * 100)) press y"
    echo "$((450 + $1 % 45 * 100)) release y"
    for ((t = 5000; t < 7100000; t += 5000)); do echo "$t press y"; echo "$((t + 50)) release y"; done
    echo "7100000 quit"
  } >"$work/long-$1.txt"
}
# A one-minute game: an arrow key held from its own moment, quit at one minute.
short_recording() {
  local keys=(left right up down)
  printf '%s\n400 press y\n450 release y\n%d press %s\n%d release %s\n60000 quit\n' "$header" \
    $((600 + $1 / 4 * 300)) "${keys[$1 % 4]}" $((1100 + $1 / 4 * 300)) "${keys[$1 % 4]}" >"$work/short-$1.txt"
}

"$build/quelvarnostik-scores" --port 0 --data "$work/data" --workers "$workers" --answer-wait 60 \
  >"$work/out" 2>"$work/log" &
pids+=($!)
for _ in $(seq 100); do grep -q listening "$work/out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/out")
[[ -n $port ]] || { echo "fairness: the service did not start" >&2; cat "$work/log" >&2; exit 1; }
url="http://127.0.0.1:$port/api/runs"
echo "fairness: $workers worker(s), $(nproc) core(s); 127.0.0.1 floods two-hour recordings, 127.0.0.2 sends $games one-minute games"

# The flood: a new two-hour recording every second, whatever the answers,
# until the one-minute games are done (at most 20 minutes).
(
  for ((i = 0; i < 1200; i++)); do
    [[ -e $work/done ]] && break
    long_recording "$i"
    curl -s -o /dev/null -w '%{http_code}\n' --max-time 2 --data-binary @"$work/long-$i.txt" -H 'Content-Type: text/plain' \
      "$url?name=flood$i" >>"$work/flood-answers" || true
    sleep 1
  done
) &
pids+=($!)
sleep 3  # the flood's first recordings are queued and being verified

: >"$work/short-answers"
for ((i = 0; i < games; i++)); do
  short_recording "$i"
  # Sent, and asked again while the answer is 202, until its verdict.
  started=$(now_ns)
  status=$(curl -s --interface 127.0.0.2 -o "$work/short-$i.json" -w '%{http_code}' --max-time 120 \
    --data-binary @"$work/short-$i.txt" -H 'Content-Type: text/plain' "$url?name=short$i" || true)
  while [[ $status == 202 ]]; do
    sleep 0.2
    job=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["url"])' "$work/short-$i.json")
    cp "$work/short-$i.json" "$work/short-$i.first"
    status=$(curl -s --interface 127.0.0.2 -o "$work/short-$i.json" -w '%{http_code}' "http://127.0.0.1:$port$job" || true)
  done
  echo "$i $status $(( ($(now_ns) - started) / 1000000 ))" >>"$work/short-answers"
  sleep 2
done
touch "$work/done"
sleep 1

# Each verified job from the log: "verified job N: STATE, ..., E ms emulated, cpu C ms, wall W ms, ..."
python3 - "$work" <<'EOF'
import json, re, sys, pathlib
work = pathlib.Path(sys.argv[1])
jobs = {}
for line in (work / "log").read_text().splitlines():
    m = re.search(r"verified job (\d+): (\w+), .*?, (\d+) ms emulated, cpu (\d+) ms, wall (\d+) ms", line)
    if m:
        jobs[int(m[1])] = dict(state=m[2], emulated=int(m[3]), cpu=int(m[4]), wall=int(m[5]))
long_jobs = [j for j in jobs.values() if j["emulated"] > 3_600_000]
short_jobs = {}
for i, line in enumerate((work / "short-answers").read_text().splitlines()):
    n, status, seconds = line.split()  # the wait in ms
    body = json.loads((work / f"short-{n}.json").read_text() or "{}")
    short_jobs[int(n)] = dict(status=int(status), wait=float(seconds), job=jobs.get(body.get("id", -1)))
longest = max((j["wall"] for j in long_jobs), default=0)
flood = (work / "flood-answers").read_text().split()
print(f"flood: {len(flood)} two-hour recordings sent: " + ", ".join(f"{flood.count(s)} answered {s}" for s in sorted(set(flood))))
if long_jobs:
    cpu = sum(j["cpu"] for j in long_jobs) / len(long_jobs)
    print(f"two-hour recordings verified: {len(long_jobs)}, {cpu / 1000:.1f} CPU s each on average "
          f"({cpu / 1000 / 120:.3f} CPU s a minute of play), the longest replay {longest / 1000:.1f} s")
met = 0
print("one-minute game  status  wait      own replay  aim (2 x own + longest)")
for n, s in sorted(short_jobs.items()):
    own = s["job"]["wall"] if s["job"] else 0
    aim = 2 * own + longest
    ok = s["status"] in (200, 201) and s["wait"] <= aim
    met += ok
    print(f"{n:15d}  {s['status']:6d}  {s['wait']:7.0f} ms  {own:7d} ms  {aim:7d} ms  {'met' if ok else 'MISSED'}")
shorts = [s["job"] for s in short_jobs.values() if s["job"]]
if shorts:
    cpu = sum(j["cpu"] for j in shorts) / len(shorts)
    print(f"one-minute games: {cpu / 1000:.3f} CPU s each ({cpu / 1000 / (sum(j['emulated'] for j in shorts) / len(shorts) / 60000):.3f} CPU s a minute of play)")
print(f"aim met by {met} of {len(short_jobs)} one-minute games")
EOF
