#!/usr/bin/env bash
# Golden runs: plays the README's example script and every script in
# scripts/ with a runner, and compares what it prints (with --summary), its exit
# status and the SHA-256 of every file it writes with the committed
# NAME.expected. Any change to what the program does, what an access costs,
# a drawing routine or the random source shows up here, named by script and
# file.
#
# Usage: tests/golden/golden.sh [--update] RUNNER [NAME...]
#   RUNNER    a quelvarnostik-replay whose folder holds CHARSET.BSV;
#             QV_RUN_WITH=wine runs a Windows build's .exe under Wine
#   NAME      readme or the name of a script in scripts/ without .txt (default: all of them)
#   --update  writes the expected files from this runner's runs instead,
#             after a deliberate change to what the game does
#
# A script's first line may be `# runner: ARGS`, the runner's options.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
update=0
if [[ ${1:-} == --update ]]; then update=1; shift; fi
[[ $# -ge 1 ]] || { echo "usage: $0 [--update] RUNNER [NAME...]" >&2; exit 2; }
runner=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
[[ -f $runner ]] || { echo "golden: no runner at $runner" >&2; exit 2; }
charset=$(dirname "$runner")/CHARSET.BSV
[[ -f $charset ]] || { echo "golden: no CHARSET.BSV beside $runner" >&2; exit 2; }
names=("$@")
if ((${#names[@]} == 0)); then
  names=(readme)
  for f in "$here"/scripts/*.txt; do names+=("$(basename "$f" .txt)"); done
fi
# shellcheck disable=SC2206  # QV_RUN_WITH is a command and its words
wrap=(${QV_RUN_WITH:-})
# A build without movies (Windows without giflib) plays the scripts that film
# their run without --movie, and is held to the rest of what they expect.
movies=1
"${wrap[@]}" "$runner" --help 2>/dev/null </dev/null | grep -q -- '--movie FILE' || movies=0
if ((update && !movies)); then
  echo "golden: $runner makes no movies: the expected files are written with a runner that does" >&2
  exit 2
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The script NAME, as the runner is given it.
script_of() {
  if [[ $1 == readme ]]; then
    # The README's example, as written there, with the --final it shows.
    echo "# runner: --final end.txt"
    sed -n "/^cat > demo.txt <<'SCRIPT'$/,/^SCRIPT$/p" "$here/../../README.md" | sed '1d;$d'
  else
    cat "$here/scripts/$1.txt"
  fi
}

# What a run of NAME gives, in the form of NAME.expected.
outcome() {
  local name=$1 dir=$scratch/$1 args status=0
  mkdir -p "$dir"
  script_of "$name" >"$dir/script.txt"
  [[ $(wc -l <"$dir/script.txt") -gt 1 ]] || { echo "golden: $name: no script" >&2; return 2; }
  cp "$charset" "$dir/CHARSET.BSV"
  args=$(sed -n '1s/^# runner:\s*//p' "$dir/script.txt")
  if ((!movies)); then
    args=$(sed -E 's/--(movie|from|scale) [^ ]+//g' <<<"$args")
  fi
  # shellcheck disable=SC2086  # the options are words
  (cd "$dir" && "${wrap[@]}" "$runner" --script script.txt --summary $args >../"$name".out 2>../"$name".err </dev/null) || status=$?
  echo "# What tests/golden/golden.sh expects of $name: the runner's exit status,"
  echo "# what it prints and the SHA-256 of each file it writes."
  echo "status: $status"
  sed 's/^/out: /' "$scratch/$name.out"
  (cd "$dir" && find . -type f ! -name script.txt ! -name CHARSET.BSV | sed 's|^\./||' | LC_ALL=C sort |
    while read -r file; do echo "file: $file $(sha256sum <"$file" | cut -d' ' -f1)"; done)
}

failed=0
for name in "${names[@]}"; do
  expected=$here/$name.expected
  got=$scratch/$name.got
  if ((!movies)) && [[ -f $expected ]]; then
    film=$(script_of "$name" | sed -nE '1s/^# runner:.*--movie ([^ ]+).*/\1/p')
    if [[ -n $film ]]; then
      grep -v -e '^out: movie: ' -e "^file: $film " "$expected" >"$scratch/$name.expected"
      expected=$scratch/$name.expected
    fi
  fi
  outcome "$name" >"$got"
  if ((update)); then
    cp "$got" "$expected"
    echo "golden: $name: written"
    continue
  fi
  if [[ ! -f $expected ]]; then
    echo "golden: $name: no $name.expected" >&2
    failed=1
    continue
  fi
  if cmp -s "$got" "$expected"; then
    echo "golden: $name: as expected"
    continue
  fi
  failed=1
  # Each line that differs, named by what it is about.
  diff <(grep -v '^#' "$expected") <(grep -v '^#' "$got") | sed -n 's/^[<>] //p' | cut -d' ' -f1,2 | sort -u |
    while read -r kind what; do
      case $kind in
        file:)
          want=$(grep "^file: $what " "$expected" | cut -d' ' -f3 || true)
          have=$(grep "^file: $what " "$got" | cut -d' ' -f3 || true)
          echo "golden: $name: file $what: sha256 ${have:-(not written)}, expected ${want:-(none)}" >&2 ;;
        *) ;;
      esac
    done || true
  if ! diff <(grep -v '^file: ' "$expected" | grep -v '^#') <(grep -v '^file: ' "$got" | grep -v '^#') >/dev/null; then
    echo "golden: $name: the runner's status or output differ (expected <, got >):" >&2
    diff <(grep -v '^file: ' "$expected" | grep -v '^#') <(grep -v '^file: ' "$got" | grep -v '^#') | grep '^[<>]' >&2 || true
  fi
  [[ -s $scratch/$name.err ]] && sed "s/^/golden: $name: stderr: /" "$scratch/$name.err" >&2
done
if ((failed)); then
  echo "golden: after a deliberate change to what the game does, rewrite the expected files with" >&2
  echo "golden:   tests/golden/golden.sh --update build/quelvarnostik-replay" >&2
fi
exit $failed
