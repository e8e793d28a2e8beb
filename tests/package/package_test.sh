#!/usr/bin/env bash
# The Debian package, end to end, on this machine:
#   1. builds it (dpkg-buildpackage -us -uc -b) in a clean copy of the tree
#      with scripts/build-package.sh;
#      lintian finds no error, the desktop entry and the AppStream metadata
#      validate;
#   2. installs it with apt-get, then from an empty folder starts the
#      `quelvarnostik` command under Xvfb and sees the title and the disc
#      (installed_window_test), and runs the installed quelvarnostik-replay on
#      a short script, which must dump the same screens as the build's runner;
#   3. purges it, and checks that no file or folder it brought remains.
# The package is purged again on any failure. Needs root (apt-get install);
# exits with 77 (skipped) when not root, when the packaging tools are
# missing, or when quelvarnostik is already installed (it is left alone).
#
# usage: package_test.sh SOURCE_DIR BUILD_DIR INSTALLED_WINDOW_TEST
set -euo pipefail

src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
window_test=$3
skip() { echo "package_test: skipped, $*"; exit 77; }

[[ $(id -u) -eq 0 ]] || skip "it installs a package and needs root (CI runs it as root)"
for tool in dpkg-buildpackage dh lintian desktop-file-validate appstreamcli apt-get; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh --tests installs it)"
done

# One package test at a time on this machine: they install the same package.
exec 9>/tmp/quelvarnostik-package-test.lock
flock -w 1800 9 || { echo "package_test: another package test holds the lock" >&2; exit 1; }

installed() { dpkg-query -W -f='${Status}' quelvarnostik 2>/dev/null | grep -q "ok installed"; }
installed && skip "quelvarnostik is already installed on this machine; purge it first (apt-get purge quelvarnostik)"

work=$(mktemp -d)
we_installed=0
cleanup() {
  local status=$?
  if ((we_installed)) && installed; then
    echo "package_test: purging the package after a failure"
    apt-get -o DPkg::Lock::Timeout=600 purge -y -qq quelvarnostik >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
fail() { echo "package_test: FAILED: $*" >&2; exit 1; }
step() { echo "package_test: $*"; }

# --- 1. Build, in a clean copy of the tree (scripts/build-package.sh).
step "building the package"
"$src/scripts/build-package.sh" "$work/out" >"$work/build.txt" || fail "the package did not build"
deb=$(tail -n 1 "$work/build.txt")
[[ -f $deb ]] || fail "scripts/build-package.sh made no .deb: $(cat "$work/build.txt")"
step "built $(basename "$deb")"

step "lintian"
lintian --fail-on error "$deb" 2> >(grep -v "running with root privileges" >&2) || fail "lintian reports errors"

# It depends on run-time libraries only, never on build or test tools.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libsdl2 libpng libstdc++ libc6; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
for tool in -dev cmake debhelper gtest xvfb xdotool imagemagick; do
  [[ $depends != *"$tool"* ]] || fail "Depends names a build or test tool ($tool): $depends"
done

# --- 2. Install, play, replay.
# What the package brings, and which of those paths the machine had before.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | grep -v '^/\?$' >"$work/files"
while IFS= read -r path; do if [[ -e $path ]]; then echo "$path"; fi; done <"$work/files" >"$work/existed"
step "installing"
we_installed=1
apt-get -o DPkg::Lock::Timeout=600 install -y -qq "$deb" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "apt-get install failed"; }
installed || fail "dpkg does not list quelvarnostik as installed"

desktop=$(grep '^/usr/share/applications/.*\.desktop$' "$work/files") || fail "no desktop entry installed"
metainfo=$(grep '^/usr/share/metainfo/.*\.metainfo\.xml$' "$work/files") || fail "no AppStream metadata installed"
desktop-file-validate "$desktop" || fail "desktop-file-validate: $desktop"
appstreamcli validate --no-net "$metainfo" >"$work/appstream.txt" 2>&1 || { cat "$work/appstream.txt" >&2; fail "appstreamcli validate: $metainfo"; }
for size in 16 22 24 32 48 64 128 256; do
  grep -qx "/usr/share/icons/hicolor/${size}x${size}/apps/quelvarnostik.png" "$work/files" || fail "no ${size}x${size} icon"
done
for page in quelvarnostik quelvarnostik-replay; do
  grep -qx "/usr/share/man/man6/$page.6.gz" "$work/files" || fail "no manual page $page(6)"
done
charset=$(grep '/CHARSET\.BSV$' "$work/files") || fail "no CHARSET.BSV installed"

# The command a player types, found on the PATH, from an empty folder.
command=$(PATH=/usr/games:/usr/bin:/bin command -v quelvarnostik) || fail "quelvarnostik is not on the PATH"
[[ $command == /usr/games/quelvarnostik ]] || fail "quelvarnostik found at $command, not in /usr/games"
step "starting $command under Xvfb"
"$window_test" "$command" || fail "the installed game did not start into play (installed_window_test)"

# The installed runner, in a folder of its own with the installed character
# set, against the build's runner on the same script: the same screens.
cat >"$work/script.txt" <<'SCRIPT'
1500 dump question.pgm
1600 press n
1700 release n
1800 press y
1900 release y
2500 press right
3500 dump play.pgm
3600 quit
SCRIPT
for runner in installed built; do
  mkdir "$work/$runner"
  cp "$charset" "$work/$runner/"
  exe=/usr/games/quelvarnostik-replay
  [[ $runner == built ]] && exe=$build/quelvarnostik-replay
  (cd "$work/$runner" && "$exe" --script "$work/script.txt" --final end.png >out.txt 2>err.txt) ||
    fail "$runner quelvarnostik-replay failed: $(cat "$work/$runner/err.txt")"
done
step "installed quelvarnostik-replay: $(cat "$work/installed/out.txt")"
grep -qx "ended: quit at 3600 ms" "$work/installed/out.txt" || fail "the installed runner did not end at its script's quit"
for dump in question.pgm play.pgm end.png; do
  [[ -s $work/installed/$dump ]] || fail "the installed runner wrote no $dump"
  cmp -s "$work/installed/$dump" "$work/built/$dump" || fail "the installed runner's $dump differs from the build's"
done

# --- 3. Purge; nothing of the package remains.
step "purging"
apt-get -o DPkg::Lock::Timeout=600 purge -y -qq quelvarnostik >"$work/purge.log" 2>&1 ||
  { cat "$work/purge.log" >&2; fail "apt-get purge failed"; }
we_installed=0
installed && fail "quelvarnostik is still installed after the purge"
left=()
while IFS= read -r path; do
  if [[ -e $path || -L $path ]] && ! grep -qxF "$path" "$work/existed"; then left+=("$path"); fi
done <"$work/files"
((${#left[@]} == 0)) || fail "left behind after the purge: ${left[*]}"
[[ ! -e /usr/share/games/quelvarnostik && ! -e /usr/lib/games/quelvarnostik ]] || fail "a game folder is left behind"
step "passed: built, installed, played, replayed and purged $(basename "$deb")"
