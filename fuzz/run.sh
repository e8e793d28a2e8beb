#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz/ and runs each fuzzer (the
# character set; scripts, recordings and replay links) for SECONDS seconds
# from a small seed corpus. Exits non-zero when a fuzzer finds a crash; the
# input that caused it is kept in build-fuzz/crashes/.
#   fuzz/run.sh 60
set -euo pipefail
if [[ $# -ne 1 || ! "$1" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: fuzz/run.sh SECONDS" >&2
  exit 2
fi
seconds=$1
cd "$(dirname "$0")/.."

export CC=clang CXX=clang++
cmake -S . -B build-fuzz -DQV_BUILD_FUZZ=ON -DQV_BUILD_SDL=OFF -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF \
  -DQV_BUILD_TOOLS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target charset_fuzz script_fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/scripts" build-fuzz/crashes

# Seeds: the game's own set, a file too short to hold a width and a height,
# and a one-glyph set of odd length.
cp assets/CHARSET.BSV "$work/corpus/charset.bsv"
printf '\x40\x00\x08' >"$work/corpus/three-bytes.bsv"
{ head -c 68 assets/CHARSET.BSV; printf '\x01'; } >"$work/corpus/odd-length.bsv"

# The fatal-error reports of refused files go to the target's stderr, which
# is closed; libFuzzer still reports crashes.
status=0
build-fuzz/charset_fuzz -max_total_time="$seconds" -max_len=70000 -timeout=10 -rss_limit_mb=2048 \
  -close_fd_mask=2 -print_final_stats=1 -artifact_prefix=build-fuzz/crashes/ "$work/corpus" || status=$?
if [[ $status -ne 0 ]]; then
  echo "fuzz/run.sh: the character-set fuzzer failed (status $status); see build-fuzz/crashes/" >&2
  exit 1
fi

# Seeds for scripts: a script of the user's own, a recording, and a link.
cp tests/golden/scripts/long-play.txt "$work/scripts/script.txt"
printf '# QUELVARNOSTIK replay, rules 1\n# high score so far: 0\n400 press y\n450 release y\n900 quit\n' \
  >"$work/scripts/recording.txt"
printf 'https://example.org/#replay=U1YIDHX1CXMM8vMPDvH0VihKLchJrNRRKCrNSS1WMOQyMTBQKChKLS5WqOQyMTUAyuekJhanAnmWQJnC0swSLgA\n' \
  >"$work/scripts/link.txt"
build-fuzz/script_fuzz -max_total_time="$seconds" -max_len=20000 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix=build-fuzz/crashes/ "$work/scripts" || status=$?
if [[ $status -ne 0 ]]; then
  echo "fuzz/run.sh: the script fuzzer failed (status $status); see build-fuzz/crashes/" >&2
  exit 1
fi
echo "fuzz/run.sh: no crash in $seconds s for each fuzzer"
