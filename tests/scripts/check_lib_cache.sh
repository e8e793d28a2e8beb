#!/usr/bin/env bash
# The shared cache of built libraries (scripts/lib-cache.sh, which
# scripts/web-libs.sh and scripts/windows-libs.sh build through), with a
# stand-in builder that writes a few files slowly: two builds at once build
# once and both get the whole folder; a folder cut short or missing a file is
# built again; a failed build leaves nothing that passes for whole.
set -euo pipefail
root=$(cd "$1" && pwd)
fail() { echo "check_lib_cache: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cache=$work/cache/libs

# One run of the cache logic for KEY in a process of its own, as a second
# clone's build would be; the builder counts its runs in $work/builds.
cat >"$work/run.sh" <<'RUN'
set -euo pipefail
root=$1 work=$2 cache=$3 key=$4 builder=$5
log() { echo "lib-cache: $*" >&2; }
fail() { echo "lib-cache: $*" >&2; exit 1; }
slow() {
  echo "$$" >>"$work/builds"
  mkdir -p "$1/lib" "$1/include"
  for f in lib/libone.a include/one.h lib/libtwo.a; do sleep 0.3; echo "$f" >"$1/$f"; done
  ln -s libone.a "$1/lib/libalias.a"
}
broken() { echo "half" >"$1/half.a"; fail "the stand-in build failed"; }
# shellcheck source=../../scripts/lib-cache.sh
source "$root/scripts/lib-cache.sh"
cached_build "$cache" "$key" "$builder"
RUN
run() {  # key [builder]
  timeout 60 bash "$work/run.sh" "$root" "$work" "$cache" "$1" "${2:-slow}"
}
builds() { wc -l <"$work/builds"; }
whole() {  # key
  local dir=$cache/$1
  [[ -f $dir/lib/libone.a && -f $dir/include/one.h && -f $dir/lib/libtwo.a && -L $dir/lib/libalias.a ]] || return 1
  (source "$root/scripts/lib-cache.sh" && lib_cache_whole "$dir")
}
: >"$work/builds"

# Two at once.
run k1 >"$work/a" 2>"$work/a.err" &
first=$!
sleep 0.1
run k1 >"$work/b" 2>"$work/b.err" || fail "the second build failed: $(cat "$work/b.err")"
wait "$first" || fail "the first build failed: $(cat "$work/a.err")"
[[ $(builds) -eq 1 ]] || fail "two builds at once built $(builds) times, expected once"
for out in a b; do
  [[ $(cat "$work/$out") == "$cache/k1" ]] || fail "a build printed '$(cat "$work/$out")', expected $cache/k1"
done
cat "$work/a.err" "$work/b.err" | grep -q "waiting for it" || fail "neither build said it waits for the other"
whole k1 || fail "the folder two builds made is not whole"

# Whole: used as it is.
run k1 >/dev/null 2>&1
[[ $(builds) -eq 1 ]] || fail "a whole folder was built again"

# Not whole: a file deleted by hand, a build cut short before its stamp.
cases=(
  "a library deleted|rm $cache/k1/lib/libtwo.a"
  "a library changed|echo x >>$cache/k1/lib/libone.a"
  "a file the stamp does not name|echo x >$cache/k1/lib/stray.a"
  "no stamp|rm $cache/k1/.complete"
)
for c in "${cases[@]}"; do
  before=$(builds)
  eval "${c#*|}"
  whole k1 && fail "${c%%|*}: the folder still passes for whole"
  run k1 >/dev/null 2>&1 || fail "${c%%|*}: the build failed"
  [[ $(builds) -eq $((before + 1)) ]] || fail "${c%%|*}: not built again"
  whole k1 || fail "${c%%|*}: not whole after building again"
done

# A failed build: non-zero, and nothing under its key passes for whole;
# the next build of that key builds it.
run k2 broken >/dev/null 2>&1 && fail "a failed build reported success"
whole k2 && fail "a failed build left a folder that passes for whole"
run k2 >/dev/null 2>&1 || fail "building after a failed build failed"
whole k2 || fail "the folder built after a failed build is not whole"
[[ ! -e $cache/k1 ]] || fail "the build of an older key was kept"
echo "check_lib_cache: two builds at once build once; a folder that is not whole is built again"
