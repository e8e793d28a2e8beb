#!/usr/bin/env bash
# The score service scaled out on PostgreSQL: a throw-away cluster (Debian's
# PostgreSQL, in the scratch folder), one front-end (--role api) and W worker
# processes (--role worker --workers 1) for each W asked, each W on a fresh
# database. bench/scores_client submits N x M recordings of a 40-second game
# through the front-end and waits for every verdict. Prints verified
# submissions a second for each W, and the CPU of everything a verified game
# minute costs: front-end, workers with their replays, and the database.
#   bench/scores_pg_bench.sh [BUILD] [CLIENTS] [SUBMISSIONS] [WORKER COUNTS...]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/bench_support.sh
source bench/bench_support.sh
build=${1:-build}
clients=${2:-8}
submissions=${3:-25}
shift $(( $# < 3 ? $# : 3 ))
counts=("$@")
((${#counts[@]})) || counts=(1 2 4)
for exe in quelvarnostik-scores quelvarnostik-replay bench/scores_client; do
  [[ -x $build/$exe ]] || { echo "scores_pg_bench: no $build/$exe (build the targets quelvarnostik-scores and scores_client)" >&2; exit 1; }
done
bench_scratch
cluster=$work/pg
stop_cluster() { tests/postgres/pg_cluster.sh stop "$cluster" || true; bench_cleanup; }
trap stop_cluster EXIT
[[ $(id -u) -eq 0 ]] && chmod 755 "$work"
tests/postgres/pg_cluster.sh start "$cluster"

# The recording: the golden game's keys played and recorded by the runner.
mkdir -p "$work/record"
cp "$build/CHARSET.BSV" "$work/record/"
grep -v ' dump ' tests/golden/scripts/long-play.txt >"$work/record/keys.txt"
(cd "$work/record" && "$OLDPWD/$build/quelvarnostik-replay" --script keys.txt --record recording.txt --until 60000 >/dev/null)

# User + system CPU, in seconds, of processes and of their ended children.
cpu_of() {
  local total=0 pid
  for pid in "$@"; do
    total=$(awk -v t="$total" -v hz="$(getconf CLK_TCK)" '{sub(/.*\) /, ""); split($0, f, " "); print t + (f[12] + f[13] + f[14] + f[15]) / hz}' \
      "/proc/$pid/stat" 2>/dev/null || echo "$total")
  done
  echo "$total"
}
# The cluster's server processes: the postmaster and every backend.
postgres_pids() {
  local master
  master=$(head -n1 "$cluster/data/postmaster.pid")
  { echo "$master"; pgrep -P "$master" || true; } | tr '\n' ' '
}
# A process's first line of output (its port), waited for.
started() {
  for _ in $(seq 100); do [[ -s $1 ]] && break; sleep 0.1; done
  sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$1" | head -n1
}

pgbin=$(printf '%s\n' /usr/lib/postgresql/*/bin | sort -V | tail -n1)
echo "scores_pg_bench: $clients clients x $submissions submissions, one front-end, $(nproc) core(s), $("$pgbin/postgres" --version)"
printf '%-8s %-14s %-10s %-10s %-16s %-30s\n' workers "verified/s" "p50 ms" "p99 ms" "CPU s/game min" "(front-end, workers+replays, database)"
for w in "${counts[@]}"; do
  db="postgresql:///bench$w?host=$cluster&user=postgres"
  "$pgbin/createdb" -h "$cluster" -U postgres "bench$w"
  run=$work/run$w
  mkdir -p "$run"
  "$build/quelvarnostik-scores" --role api --port 0 --data "$run/api" --database "$db" --rate-limit 0 --answer-wait 30 \
    >"$run/api.out" 2>"$run/api.log" &
  api=$!
  pids+=("$api")
  port=$(started "$run/api.out")
  [[ -n $port ]] || { echo "scores_pg_bench: the front-end did not start" >&2; cat "$run/api.log" >&2; exit 1; }
  workers=()
  for i in $(seq "$w"); do
    "$build/quelvarnostik-scores" --role worker --workers 1 --port 0 --data "$run/worker$i" --database "$db" \
      >"$run/worker$i.out" 2>"$run/worker$i.log" &
    workers+=($!)
    pids+=($!)
    [[ -n $(started "$run/worker$i.out") ]] || { echo "scores_pg_bench: worker $i did not start" >&2; cat "$run/worker$i.log" >&2; exit 1; }
  done
  sleep 0.5
  read -r -a pg <<<"$(postgres_pids)"
  before_api=$(cpu_of "$api"); before_workers=$(cpu_of "${workers[@]}"); before_pg=$(cpu_of "${pg[@]}")
  "$build/bench/scores_client" "$port" "$api" "$work/record/recording.txt" "$clients" "$submissions" 0 >"$run/client.out"
  read -r -a pg_after <<<"$(postgres_pids)"
  after_api=$(cpu_of "$api"); after_workers=$(cpu_of "${workers[@]}"); after_pg=$(cpu_of "${pg_after[@]}")
  # Backends that began during the run count whole; those that ended are in the postmaster's children's time.
  rate=$(sed -n 's/.*: \([0-9.]*\) a second; answer p50 \([0-9.]*\) ms, p99 \([0-9.]*\) ms/\1 \2 \3/p' "$run/client.out")
  minutes=$(sed -n 's/^verified play: \([0-9.]*\) game minutes.*/\1/p' "$run/client.out")
  grep -q "statuses: 20[01] x$((clients * submissions))$" "$run/client.out" || { echo "scores_pg_bench: not every submission was verified:" >&2; cat "$run/client.out" >&2; }
  read -r r p50 p99 <<<"$rate"
  awk -v w="$w" -v r="$r" -v p50="$p50" -v p99="$p99" -v m="$minutes" \
    -v a0="$before_api" -v a1="$after_api" -v k0="$before_workers" -v k1="$after_workers" -v d0="$before_pg" -v d1="$after_pg" \
    'BEGIN {a = a1 - a0; k = k1 - k0; d = d1 - d0;
            printf "%-8d %-14.1f %-10.0f %-10.0f %-16.3f (%.3f, %.3f, %.3f)\n", w, r, p50, p99, (a + k + d) / m, a / m, k / m, d / m}'
  for pid in "${workers[@]}" "$api"; do kill "$pid"; wait "$pid" 2>/dev/null || true; done
done
