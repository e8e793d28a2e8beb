#!/usr/bin/env bash
# Installs what is missing, builds the score service and the game's page, and
# starts the service on 127.0.0.1 with its SQLite database in scores-data/;
# it prints the URL to open (Ctrl+C stops it).
#   ./scores.sh [--port N] [--data DIR] [--listen ADDR] [--rate-limit N] [--no-game-page]
# --no-game-page skips the game's web build (and emscripten): the table and
# the API only. Any other option goes to quelvarnostik-scores
# (build-scores/quelvarnostik-scores --help lists them). The service is built
# in its own folder, build-scores/ (Release, without the tests).
set -euo pipefail
cd "$(dirname "$0")"
game_page=1
args=()
for arg in "$@"; do
  case "$arg" in
    --no-game-page) game_page=0 ;;
    -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) args+=("$arg") ;;
  esac
done
scripts/install-deps.sh --scores
cmake -S . -B build-scores -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF -DQV_BUILD_TOOLS=OFF >/dev/null
cmake --build build-scores -j"$(nproc)" --target quelvarnostik-scores
site=()
if ((game_page)); then
  ./web.sh --no-serve
  site=(--site-dir build-web/site)
fi
exec build-scores/quelvarnostik-scores --data scores-data "${site[@]}" "${args[@]}"
