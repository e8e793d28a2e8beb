#!/usr/bin/env bash
# The project's own commands, where they take options: ./test.sh refuses
# what it does not know before it installs or builds anything, and
# scripts/install-deps.sh adds its options up in any order.
set -euo pipefail
cd "$1"
fail() { echo "check_scripts: $*" >&2; exit 1; }

for args in "--bogus" "--sanitize extra"; do
  status=0
  # shellcheck disable=SC2086  # the arguments are words
  err=$(./test.sh $args 2>&1 >/dev/null) || status=$?
  ((status == 2)) || fail "./test.sh $args: status $status, expected 2"
  [[ $err == *"usage: ./test.sh [--sanitize]"* ]] || fail "./test.sh $args gives no usage line: $err"
done

list() { scripts/install-deps.sh --list "$@"; }
default=$(list)
[[ -n $default && $default == *libx11-dev* ]] || fail "the default packages lack libx11-dev"
options=(--web --tests --windows --windows-tests)
for a in "${options[@]}"; do
  for b in "${options[@]}"; do
    [[ $a == "$b" ]] && continue
    both=$(list "$a" "$b")
    [[ $both == "$(list "$b" "$a")" ]] || fail "$a $b and $b $a ask for different packages"
    for part in "$(list "$a")" "$(list "$b")" "$default"; do
      missing=$(comm -23 <(echo "$part") <(echo "$both"))
      [[ -z $missing ]] || fail "$a $b leaves out $(echo "$missing" | paste -sd' ')"
    done
  done
done
[[ $(list --web) != *libsdl2-dev* ]] || fail "--web alone asks for the game's build"
echo "check_scripts: the options of test.sh and install-deps.sh hold"
