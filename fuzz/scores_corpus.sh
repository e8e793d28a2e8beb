#!/usr/bin/env bash
# A corpus run of the score service's submission endpoint under
# AddressSanitizer and UndefinedBehaviorSanitizer: builds quelvarnostik-scores
# in build-asan/ (as ./test.sh --sanitize does), starts it on 127.0.0.1 with a
# fresh SQLite file and a game folder with a secret beside it, sends SECONDS
# of malformed submissions, requests and headers and the front door's hostile
# requests (fuzz/scores_corpus.py), and fails when an answer is not one the
# service should give or holds the secret, when it stops answering, or when
# the sanitizers report anything (the service's log is kept in
# build-asan/scores-corpus.log).
#   fuzz/scores_corpus.sh 60
set -euo pipefail
if [[ $# -ne 1 || ! "$1" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: fuzz/scores_corpus.sh SECONDS" >&2
  exit 2
fi
cd "$(dirname "$0")/.."
cmake -S . -B build-asan -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-asan -j"$(nproc)" --target quelvarnostik-scores
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

work=$(mktemp -d)
service=
# shellcheck disable=SC2317  # run by the trap
cleanup() {
  if [[ -n $service ]]; then kill "$service" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/record"
cp build-asan/CHARSET.BSV "$work/record/"
grep -v ' dump ' tests/golden/scripts/long-play.txt >"$work/record/keys.txt"
(cd "$work/record" && "$OLDPWD/build-asan/quelvarnostik-replay" --script keys.txt --record recording.txt --until 60000 >/dev/null)

# The game's folder, with a secret beside it that no answer may hold, and
# symbolic links that lead out to it.
mkdir "$work/site"
echo '<!doctype html><title>game</title>' >"$work/site/index.html"
echo 'corpus-secret-outside-the-site' >"$work/secret.txt"
ln -s ../secret.txt "$work/site/out.txt"
ln -s .. "$work/site/outdir"

log=build-asan/scores-corpus.log
build-asan/quelvarnostik-scores --port 0 --data "$work/data" --rate-limit 0 --answer-wait 20 --cpu-limit 20 --site-dir "$work/site" \
  >"$work/out" 2>"$log" &
service=$!
for _ in $(seq 300); do grep -q listening "$work/out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/out")
[[ -n $port ]] || { echo "scores_corpus: the service did not start" >&2; cat "$log" >&2; exit 1; }

status=0
python3 fuzz/scores_corpus.py "$port" "$work/record/recording.txt" "$1" || status=1
kill -TERM "$service"
wait "$service" || { echo "scores_corpus: the service ended with status $?" >&2; status=1; }
service=
if grep -q -E 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$log"; then
  echo "scores_corpus: the sanitizers reported a fault; see $log" >&2
  status=1
fi
((status == 0)) && echo "scores_corpus: no fault in $1 s"
exit $status
