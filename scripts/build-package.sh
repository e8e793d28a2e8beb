#!/usr/bin/env bash
# Builds the Debian package, quelvarnostik_<version>_<arch>.deb, in a clean
# temporary copy of the tree (the tracked files and new ones git does not
# ignore; no build folders), so that nothing is written into the tree or
# beside it. Installs the build dependencies first when some are missing
# (with sudo when not root).
#
#   scripts/build-package.sh [--install] [OUT_DIR]
#     OUT_DIR    where the .deb goes (default: out/)
#     --install  then installs it with apt-get (remove it with
#                `apt-get purge quelvarnostik`)
# Prints the .deb's path on its last line.
set -euo pipefail

install=0
if [[ ${1:-} == --install ]]; then install=1; shift; fi
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/out}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# apt-get, as root: through sudo when not root, asked for only when there is
# something to install.
apt() {
  local sudo=()
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "build-package: need root or sudo to install packages" >&2; exit 1; }
    sudo=(sudo)
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 "$@"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    (cd "$root" && tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$work/src"
else
  (cd "$root" && tar --exclude='./build*' --exclude=./out -cf - .) | tar -xf - -C "$work/src"
fi
cd "$work/src"

if ! command -v dpkg-checkbuilddeps >/dev/null || ! dpkg-checkbuilddeps >/dev/null 2>&1; then
  echo "build-package: installing the build dependencies"
  apt update -qq
  apt build-dep -y -qq ./ >/dev/null
fi

echo "build-package: building (log: $out/build-package.log)"
if ! DEB_BUILD_OPTIONS="parallel=2${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}" dpkg-buildpackage -us -uc -b >"$out/build-package.log" 2>&1; then
  tail -n 30 "$out/build-package.log" >&2
  echo "build-package: dpkg-buildpackage failed; the whole log is $out/build-package.log" >&2
  exit 1
fi
debs=("$work"/quelvarnostik_*_"$(dpkg --print-architecture)".deb)
[[ -f ${debs[0]} ]] || { echo "build-package: dpkg-buildpackage made no quelvarnostik .deb" >&2; exit 1; }
cp "${debs[0]}" "$out/"
deb=$out/$(basename "${debs[0]}")

if ((install)); then
  echo "build-package: installing $deb"
  apt install -y -qq "$deb" >/dev/null
fi
echo "$deb"
