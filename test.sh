#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite with ctest,
# then the web page's tests in a real browser.
#   ./test.sh             the normal build, in build/
#   ./test.sh --sanitize  the same with AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/
# The normal run ends with the Windows build's tests under Wine (./windows.sh --test).
set -euo pipefail
cd "$(dirname "$0")"
usage="usage: ./test.sh [--sanitize]"
# Each script keeps its own build folder, so that none rebuilds another's:
# build/ and build-asan/ here, build-play/ (./play.sh), build-scores/
# (./scores.sh), build-web/ (./web.sh), build-windows/ (./windows.sh).
dir=build
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
case $# in
  0) ;;
  1)
    case $1 in
      --sanitize)
        dir=build-asan
        flags=(-DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
        export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
        export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
        ;;
      -h | --help) echo "$usage"; exit 0 ;;
      *) echo "test.sh: unknown option $1" >&2; echo "$usage" >&2; exit 2 ;;
    esac
    ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
scripts/install-deps.sh --tests
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"

# The web page in Debian's Chromium (tests/web): built into build-web/site,
# compared with quelvarnostik-replay from build/ (the normal run only).
if [[ $dir == build ]]; then
  ./web.sh --no-serve
  npm ci --prefix tests/web --no-audit --no-fund
  QV_BUILD_DIR=build QV_SITE_DIR=build-web/site node --test tests/web/*.test.mjs
  ./windows.sh --test
fi
