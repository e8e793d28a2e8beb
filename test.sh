#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite with ctest.
#   ./test.sh             the normal build, in build/
#   ./test.sh --sanitize  the same with AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/
# The normal run ends with the Windows build's tests under Wine (./windows.sh --test).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh --tests
dir=build
flags=()
if [[ "${1:-}" == "--sanitize" ]]; then
  dir=build-asan
  flags=(-DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
if [[ "$dir" == build ]]; then
  ./windows.sh --test
fi
