#!/usr/bin/env bash
# Installs what is missing, builds, and starts QUELVARNOSTIK in a window.
# The game alone, in its own folder build-play/ (Release): no tests, no score
# service, none of their libraries (scripts/install-deps.sh --list play).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh --play
cmake -S . -B build-play -DCMAKE_BUILD_TYPE=Release \
  -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF -DQV_BUILD_SERVER=OFF -DQV_BUILD_TOOLS=OFF >/dev/null
cmake --build build-play -j"$(nproc)" --target quelvarnostik
cd build-play && exec ./quelvarnostik
