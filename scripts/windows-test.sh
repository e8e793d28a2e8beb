#!/usr/bin/env bash
# The Windows build's tests, under Wine (run by `./windows.sh --test`):
#  1. the GoogleTest suite built for Windows, through ctest;
#  2. the Windows runner against the Linux runner: the same scripts (the
#     README's and tests/windows/scripts/*.txt) must give the same output,
#     exit status and dumps, byte for byte;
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

# The Linux runner to compare with, and the window test's driver.
[[ -f $linux/CMakeCache.txt ]] || cmake -S . -B "$linux" >/dev/null
cmake --build "$linux" -j"$jobs" --target quelvarnostik-replay wine_window_test >/dev/null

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

echo "windows-test: the Windows runner against the Linux runner"
started=$SECONDS
cases=$scratch/cases
mkdir -p "$cases"
# The README's example, as written there.
sed -n "/^cat > demo.txt <<'SCRIPT'$/,/^SCRIPT$/p" README.md | sed '1d;$d' >"$cases/readme.txt"
[[ -s $cases/readme.txt ]] || fail "README.md holds no example script"
sed -i '1i # runner: --final end.txt' "$cases/readme.txt"
cp tests/windows/scripts/*.txt "$cases/"
compared=0
for script in "$cases"/*.txt; do
  name=$(basename "$script" .txt)
  args=$(sed -n 's/^# runner:\s*//p' "$script" | head -n1)
  for side in linux windows; do
    mkdir -p "$scratch/$name/$side"
    cp "$win/CHARSET.BSV" "$scratch/$name/$side/"
    cp "$script" "$scratch/$name/$side/script.txt"
  done
  # shellcheck disable=SC2086  # the arguments are words
  (cd "$scratch/$name/linux" && status=0 && { "$linux/quelvarnostik-replay" --script script.txt $args >../linux.out 2>../linux.err || status=$?; } && echo $status >../linux.status)
  # shellcheck disable=SC2086
  (cd "$scratch/$name/windows" && status=0 && { wine "$win/quelvarnostik-replay.exe" --script script.txt $args >../windows.out 2>../windows.err </dev/null || status=$?; } && echo $status >../windows.status)
  for what in out status; do
    cmp -s "$scratch/$name/linux.$what" "$scratch/$name/windows.$what" ||
      fail "$name: the runners' $what differ: $(head -c 200 "$scratch/$name/linux.$what") / $(head -c 200 "$scratch/$name/windows.$what" | od -c | head -n 3)"
  done
  diff -r "$scratch/$name/linux" "$scratch/$name/windows" >/dev/null || {
    diff -rq "$scratch/$name/linux" "$scratch/$name/windows" >&2 || true
    fail "$name: the runners' dumps differ"
  }
  files=$(find "$scratch/$name/linux" -type f ! -name script.txt ! -name CHARSET.BSV | wc -l)
  compared=$((compared + files))
  echo "windows-test: $name: identical ($(tr -d '\n' <"$scratch/$name/linux.out"), status $(cat "$scratch/$name/linux.status"); $files dumps)"
done
echo "windows-test: $compared dumps identical in $((SECONDS - started)) s"
stop_wine

echo "windows-test: the window under Wine"
"$linux/tests/wine_window_test" "$win"
