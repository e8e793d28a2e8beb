#!/usr/bin/env bash
# The Windows build's tests, under Wine (run by `./windows.sh --test`):
#  1. the GoogleTest suite built for Windows, through ctest;
#  2. the Windows runner's golden runs (tests/golden/golden.sh): the README's
#     script and tests/golden/*.txt must give the committed output, exit
#     status and dumps, byte for byte, as the Linux runner's must, and the
#     games' fingerprints (tests/golden/fingerprint.sh);
#  3. the window under Wine on a private X server (wine_window_test).
# Wine runs in a private prefix in a temporary folder, removed at the end.
#
# Usage: scripts/windows-test.sh [WINDOWS_BUILD_DIR]   (default build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
win=$root/${1:-build-windows}
linux=$root/build
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))
fail() { echo "windows-test: $*" >&2; exit 1; }
[[ -f $win/quelvarnostik.exe && -f $win/CTestTestfile.cmake ]] || fail "$win holds no Windows build with tests (run ./windows.sh --test)"

# The window test's driver.
[[ -f $linux/CMakeCache.txt ]] || cmake -S . -B "$linux" >/dev/null
cmake --build "$linux" -j"$jobs" --target wine_window_test >/dev/null

scratch=$(mktemp -d)
export WINEPREFIX=$scratch/wine WINEARCH=win64 WINEDEBUG=-all
# No offer to download Mono or Gecko, which cannot succeed offline.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
server_started=0
stop_wine() {
  if ((server_started)); then
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    server_started=0
  fi
}
trap 'stop_wine; rm -rf "$scratch"' EXIT

# A wine server that outlives each program, started with its output away
# from ours, and one program run first: otherwise Wine's helper processes
# inherit the first test's output pipes, and ctest waits on them.
started=$SECONDS
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1 </dev/null || fail "wineserver does not start"
server_started=1
wine cmd /c exit >/dev/null 2>&1 </dev/null || fail "Wine does not start (prefix $WINEPREFIX)"
echo "windows-test: Wine prefix ready in $((SECONDS - started)) s"

echo "windows-test: the GoogleTest suite under Wine"
started=$SECONDS
ctest --test-dir "$win" --output-on-failure -j"$jobs"
log=$win/Testing/Temporary/LastTest.log
echo "windows-test: $(grep -h "^\[  PASSED  \]" "$log" | awk '{ n += $4 } END { print n + 0 }') tests passed"
grep -h "^\[  SKIPPED \] [A-Za-z].*)$" "$log" | sed 's/^\[  SKIPPED \] /windows-test: skipped: /; s/ ([0-9]* ms)$//' || true
echo "windows-test: GoogleTest suite done in $((SECONDS - started)) s"

echo "windows-test: the Windows runner's golden runs"
started=$SECONDS
# The same committed expectations as the Linux runner's (tests/golden): what
# it prints, its exit status and the SHA-256 of every file it writes.
QV_RUN_WITH=wine tests/golden/golden.sh "$win/quelvarnostik-replay.exe" ||
  fail "the Windows runner's golden runs differ (above)"
# The games' fingerprints too: the same recordings give the same SHA-256s.
QV_RUN_WITH=wine tests/golden/fingerprint.sh "$win/quelvarnostik-replay.exe" ||
  fail "the Windows runner's fingerprints differ (above)"
echo "windows-test: golden runs done in $((SECONDS - started)) s"
stop_wine

echo "windows-test: the window under Wine"
"$linux/tests/wine_window_test" "$win"
