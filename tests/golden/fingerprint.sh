#!/usr/bin/env bash
# The game's fingerprint, held to one recording and edited copies of it
# (fingerprint/): the runner's --summary-json for each must match the
# committed fingerprint.expected, and
#   - every same-*.txt must give the fingerprint of game.txt: a comment line,
#     CRLF line ends, a blank line, a time written with a leading zero, every
#     time 1 ms later (no frame's look at the keys falls between a key and
#     its new time), keys pressed at the "Play again?" prompt after the game
#     ended and a closing quit 500 ms later change the bytes, not the game;
#   - every other-*.txt must give another one: one key pressed 100 ms later,
#     into frames the game read. It scores the same, so only the fingerprint
#     tells the two games apart.
#
# Usage: tests/golden/fingerprint.sh [--update] RUNNER
#   RUNNER    a quelvarnostik-replay whose folder holds CHARSET.BSV;
#             QV_RUN_WITH=wine runs a Windows build's .exe under Wine
#   --update  writes fingerprint.expected from this runner's runs instead,
#             after a deliberate change to the game or to the fingerprint
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
update=0
if [[ ${1:-} == --update ]]; then update=1; shift; fi
[[ $# -eq 1 ]] || { echo "usage: $0 [--update] RUNNER" >&2; exit 2; }
runner=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
[[ -f $runner ]] || { echo "fingerprint: no runner at $runner" >&2; exit 2; }
charset=$(dirname "$runner")/CHARSET.BSV
[[ -f $charset ]] || { echo "fingerprint: no CHARSET.BSV beside $runner" >&2; exit 2; }
# shellcheck disable=SC2206  # QV_RUN_WITH is a command and its words
wrap=(${QV_RUN_WITH:-})

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$charset" "$scratch/CHARSET.BSV"

failed=0
fail() { echo "fingerprint: $*" >&2; failed=1; }

# NAME: the runner's JSON line for fingerprint/NAME; and the fingerprint of its best game.
declare -A print
{
  echo "# What tests/golden/fingerprint.sh expects: the runner's --summary-json for"
  echo "# each recording in fingerprint/."
  for file in "$here"/fingerprint/*.txt; do
    name=$(basename "$file")
    cp "$file" "$scratch/$name"
    status=0
    out=$(cd "$scratch" && "${wrap[@]}" "$runner" --script "$name" --summary-json </dev/null 2>"$scratch/err") || status=$?
    [[ $status -eq 0 ]] || fail "$name: the runner ended with status $status: $(cat "$scratch/err")"
    # One game each: its fingerprint is the only one in the line.
    print[$name]=$(sed -nE 's/.*"fingerprint":"([0-9a-f]{64})".*/\1/p' <<<"$out")
    [[ -n ${print[$name]} ]] || fail "$name: no game's fingerprint in: $out"
    echo "$name: $out"
  done
} >"$scratch/got"

for name in "${!print[@]}"; do
  case $name in
    same-*) [[ ${print[$name]} == "${print[game.txt]}" ]] ||
              fail "$name plays the game of game.txt but its fingerprint differs: ${print[$name]}, not ${print[game.txt]}" ;;
    other-*) [[ ${print[$name]} != "${print[game.txt]}" ]] ||
              fail "$name plays another game than game.txt but gives the same fingerprint ${print[$name]}" ;;
  esac
done

expected=$here/fingerprint.expected
if ((update)); then
  ((failed == 0)) || { echo "fingerprint: not written" >&2; exit 1; }
  cp "$scratch/got" "$expected"
  echo "fingerprint: written"
  exit 0
fi
if ! diff <(grep -v '^#' "$expected") <(grep -v '^#' "$scratch/got") >"$scratch/diff"; then
  fail "the runner's lines differ from fingerprint.expected (expected <, got >):"
  grep '^[<>]' "$scratch/diff" >&2 || true
  echo "fingerprint: after a deliberate change to the game or to the fingerprint, rewrite it with" >&2
  echo "fingerprint:   tests/golden/fingerprint.sh --update build/quelvarnostik-replay" >&2
fi
((failed == 0)) && echo "fingerprint: one game in every same-* copy, another in every other-* copy, as expected"
exit $failed
