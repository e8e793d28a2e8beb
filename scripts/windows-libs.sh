#!/usr/bin/env bash
# Builds the libraries the Windows executables link statically: SDL2 and
# libpng from Debian's own source packages (Debian's patches applied), and
# GoogleTest from /usr/src/googletest; zlib is Debian's libz-mingw-w64-dev.
#
# The sources are fetched with `apt-get source` through a private source list
# (a deb-src entry for each Debian archive the system's own sources name),
# kept with its package lists in the cache folder: the system's sources are
# never changed. The built libraries are cached outside the source tree, in
#   ${XDG_CACHE_HOME:-~/.cache}/quelvarnostik/windows-libs/<versions>
# keyed by the versions of the sources and the toolchain, so that later builds
# reuse them. A lock makes two builds at once wait for each
# other, and a folder that is not whole is built again (scripts/lib-cache.sh). Prints the folder the libraries are installed in.
#
# Usage: scripts/windows-libs.sh   (run by windows.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
triple=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

cache=${XDG_CACHE_HOME:-$HOME/.cache}/quelvarnostik
log() { echo "windows-libs: $*" >&2; }
fail() { echo "windows-libs: $*" >&2; exit 1; }

# shellcheck source=debian-sources.sh
source "$root/scripts/debian-sources.sh"

sdl_version=$(fetch_source libsdl2)
png_version=$(fetch_source libpng1.6)
zlib_version=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
gcc_version=$($triple-gcc-posix -dumpversion)
# How they are built counts too: this script and the toolchain file.
recipe=$(cat "$0" "$root/scripts/debian-sources.sh" "$toolchain" | sha256sum | cut -c1-8)
key=$(echo "sdl2-$sdl_version.png-$png_version.zlib-$zlib_version.gtest-$gtest_version.gcc-$gcc_version.$recipe" | tr ':/' '__')

# Builds SDL2, libpng and GoogleTest for Windows into STAGING (an empty folder).
build_windows_libs() {
  local staging=$1
  log "building SDL2 $sdl_version, libpng $png_version and GoogleTest $gtest_version for Windows (a few minutes; cached afterwards)"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$staging"

  # dpkg-source verifies the files against the .dsc and applies Debian's patches.
  dpkg-source -x "$cache/sources/libsdl2_$sdl_version.dsc" "$work/sdl2" >"$work/unpack.log" 2>&1 &&
    dpkg-source -x "$cache/sources/libpng1.6_$png_version.dsc" "$work/libpng" >>"$work/unpack.log" 2>&1 ||
    { cat "$work/unpack.log" >&2; fail "could not unpack the source packages"; }

  build() {  # name source-folder cmake-options...
    local name=$1 src=$2
    shift 2
    local started=$SECONDS
    if ! { cmake -S "$src" -B "$work/build-$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$staging" -DCMAKE_FIND_ROOT_PATH="$staging" "$@" &&
      cmake --build "$work/build-$name" -j"$jobs" &&
      cmake --install "$work/build-$name"; } >"$work/$name.log" 2>&1; then
      tail -n 40 "$work/$name.log" >&2
      fail "building $name failed"
    fi
    log "$name built in $((SECONDS - started)) s"
  }

  zlib=(-DZLIB_LIBRARY="/usr/$triple/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$triple/include")
  # The game plays no sound: SDL's audio is left out.
  build sdl2 "$work/sdl2" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_AUDIO=OFF
  build libpng "$work/libpng" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF "${zlib[@]}"
  build googletest /usr/src/googletest -DBUILD_GMOCK=OFF

  mkdir -p "$staging/licenses"
  cp "$work/sdl2/LICENSE.txt" "$staging/licenses/SDL2.txt"
  cp "$work/libpng/LICENSE" "$staging/licenses/libpng.txt"
  cp /usr/share/doc/libz-mingw-w64-dev/copyright "$staging/licenses/zlib.txt"
  echo "SDL2 $sdl_version, libpng $png_version (Debian source packages), zlib $zlib_version (libz-mingw-w64-dev)" >"$staging/versions.txt"
}

# shellcheck source=lib-cache.sh
source "$root/scripts/lib-cache.sh"
cached_build "$cache/windows-libs" "$key" build_windows_libs
