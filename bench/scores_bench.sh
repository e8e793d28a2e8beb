#!/usr/bin/env bash
# The score service under load: quelvarnostik-scores from BUILD on 127.0.0.1
# with a fresh SQLite file, N concurrent clients each submitting M recordings
# of a 40-second game (tests/golden/scripts/long-play.txt recorded by the
# runner), then reading the table R times each. Prints submissions a second,
# p50/p99 answer times, reads a second, and the CPU of the service and its
# replays per verified game minute.
#   bench/scores_bench.sh [BUILD] [CLIENTS] [SUBMISSIONS] [READS] [WORKERS]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/bench_support.sh
source bench/bench_support.sh
build=${1:-build}
clients=${2:-8}
submissions=${3:-25}
reads=${4:-200}
workers=${5:-$(nproc)}
for exe in quelvarnostik-scores quelvarnostik-replay bench/scores_client; do
  [[ -x $build/$exe ]] || { echo "scores_bench: no $build/$exe (build the targets quelvarnostik-scores and scores_client)" >&2; exit 1; }
done
bench_scratch

# The recording: the golden game's keys played and recorded by the runner.
mkdir -p "$work/record"
cp "$build/CHARSET.BSV" "$work/record/"
grep -v ' dump ' tests/golden/scripts/long-play.txt >"$work/record/keys.txt"
(cd "$work/record" && "$OLDPWD/$build/quelvarnostik-replay" --script keys.txt --record recording.txt --until 60000 >/dev/null)

"$build/quelvarnostik-scores" --port 0 --data "$work/data" --rate-limit 0 --workers "$workers" --answer-wait 30 \
  >"$work/out" 2>"$work/log" &
pids+=($!)
service=$!
for _ in $(seq 100); do grep -q listening "$work/out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/out")
[[ -n $port ]] || { echo "scores_bench: the service did not start" >&2; cat "$work/log" >&2; exit 1; }
echo "scores_bench: $clients clients x $submissions submissions, $workers worker(s), $(nproc) core(s)"
"$build/bench/scores_client" "$port" "$service" "$work/record/recording.txt" "$clients" "$submissions" "$reads"
