#!/usr/bin/env bash
# The project's own commands, where they take options: ./test.sh refuses
# what it does not know before it installs or builds anything,
# scripts/install-deps.sh adds its options up in any order, and ./play.sh
# installs and configures the game alone, in a build folder of its own.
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
options=(--play --scores --web --tests --windows --windows-tests)
for a in "${options[@]}"; do
  for b in "${options[@]}"; do
    [[ $a == "$b" ]] && continue
    both=$(list "$a" "$b")
    [[ $both == "$(list "$b" "$a")" ]] || fail "$a $b and $b $a ask for different packages"
    [[ $both == "$(printf '%s\n' "$(list "$a")" "$(list "$b")" | sort -u)" ]] ||
      fail "$a $b asks for other packages than $a and $b do apart"
  done
done
for a in --tests --windows --windows-tests; do
  missing=$(comm -23 <(echo "$default") <(list "$a"))
  [[ -z $missing ]] || fail "$a leaves out the build's $(echo "$missing" | paste -sd' ')"
done
[[ $(list --web) != *libsdl2-dev* ]] || fail "--web alone asks for the game's build"
[[ $(list play) == "$(list --play)" ]] || fail "play and --play ask for different packages"

# ./play.sh: the game alone. No package of the tests, the benchmarks, the
# score service, the page or the Windows build among those it installs.
play=$(list play)
[[ $play == *libsdl2-dev* ]] || fail "the play packages lack libsdl2-dev"
missing=$(comm -23 <(echo "$play") <(echo "$default"))
[[ -z $missing ]] || fail "the play packages hold what the whole build does not: $missing"
foreign='googletest|gtest|gmock|benchmark|httplib|pqxx|libpq|postgresql|boost|seccomp|icu|sqlite|nlohmann|cli11|libssl'
foreign+='|mingw|wine|chromium|emscripten|nodejs|npm|xvfb|xdotool|clang|lintian|debhelper'
if bad=$(grep -E "$foreign" <<<"$play"); then fail "the play packages hold $(echo "$bad" | paste -sd' ')"; fi
if bad=$(grep -E 'googletest|gtest|gmock|benchmark' <<<"$(list scores)"); then fail "the scores packages hold $(echo "$bad" | paste -sd' ')"; fi
grep -q '^scripts/install-deps.sh --play$' play.sh || fail "./play.sh does not install the play packages"
# Its configuration looks for nothing outside them.
cfg=$(mktemp -d)
trap 'rm -rf "$cfg"' EXIT
mapfile -t play_flags < <(grep -o -- '-D[A-Za-z_]*=[A-Za-z]*' play.sh)
for flag in -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF -DQV_BUILD_SERVER=OFF; do
  [[ " ${play_flags[*]} " == *" $flag "* ]] || fail "./play.sh configures without $flag"
done
cmake -S . -B "$cfg" "${play_flags[@]}" >"$cfg/configure.log" 2>&1 || { cat "$cfg/configure.log" >&2; fail "./play.sh's configuration failed"; }
# (Fontconfig is X11's optional part, which CMake's FindX11 looks for.)
if bad=$(grep -E '^(GTest|GMock|GTEST|benchmark|nlohmann_json|CLI11|Boost|ICU|SQLite3|PostgreSQL)[A-Za-z0-9_]*:|^pkgcfg_lib_' "$cfg/CMakeCache.txt" |
  grep -v '^pkgcfg_lib_PKG_FONTCONFIG_'); then
  fail "./play.sh's configuration looks for $(echo "$bad" | cut -d: -f1 | paste -sd' ')"
fi

# Each script builds in a folder of its own.
folders=$(for s in play.sh scores.sh web.sh; do grep -o -- '-B [^ ]*' "$s" | sed -n '1s/^-B //p'; done; echo build; echo build-asan)
[[ $(sort <<<"$folders" | uniq -d) == "" ]] || fail "two scripts share a build folder: $(sort <<<"$folders" | uniq -d | paste -sd' ')"
echo "check_scripts: the options of test.sh and install-deps.sh hold; ./play.sh builds the game alone"
