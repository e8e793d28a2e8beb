#!/usr/bin/env bash
# Builds the libraries the web page's program links statically, compiled to
# WebAssembly with Debian's emscripten: zlib, libpng and giflib from Debian's
# own source packages (Debian's patches applied), for the page's PNG
# screenshots and dumps, its GIF movies and its links' compression.
#
# The sources are fetched with `apt-get source` through a private source list
# kept in the cache folder (scripts/debian-sources.sh): the system's sources
# are never changed. The built libraries are cached outside the source tree, in
#   ${XDG_CACHE_HOME:-~/.cache}/quelvarnostik/web-libs/<versions>
# keyed by the versions of the sources and of emscripten, so that later
# builds reuse them. A lock makes two builds at once wait for each
# other, and a folder that is not whole is built again (scripts/lib-cache.sh). Prints the folder the libraries are installed in
# (include/, lib/, licenses/).
#
# Usage: scripts/web-libs.sh   (run by web.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

cache=${XDG_CACHE_HOME:-$HOME/.cache}/quelvarnostik
log() { echo "web-libs: $*" >&2; }
fail() { echo "web-libs: $*" >&2; exit 1; }

# shellcheck source=debian-sources.sh
source "$root/scripts/debian-sources.sh"

zlib_version=$(fetch_source zlib)
png_version=$(fetch_source libpng1.6)
gif_version=$(fetch_source giflib)
emcc_version=$(emcc -dumpversion)
# How they are built counts too: this script and the source fetching.
recipe=$(cat "$0" "$root/scripts/debian-sources.sh" | sha256sum | cut -c1-8)
key=$(echo "zlib-$zlib_version.png-$png_version.gif-$gif_version.emcc-$emcc_version.$recipe" | tr ':/' '__')

# Builds zlib, giflib and libpng for WebAssembly into STAGING (an empty folder).
build_web_libs() {
  local staging=$1
  log "building zlib $zlib_version, libpng $png_version and giflib $gif_version for WebAssembly (a minute; cached afterwards)"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$staging/include" "$staging/lib" "$staging/licenses"

  # dpkg-source verifies the files against the .dsc and applies Debian's patches.
  # The .dsc's name leaves out the version's epoch.
  unpack() {  # folder package version
    dpkg-source -x "$cache/sources/${2}_${3#*:}.dsc" "$work/$1" >>"$work/unpack.log" 2>&1 ||
      { cat "$work/unpack.log" >&2; fail "could not unpack the source package $2"; }
  }
  unpack zlib zlib "$zlib_version"
  unpack libpng libpng1.6 "$png_version"
  unpack giflib giflib "$gif_version"

  # A static library from plain C files, compiled as the page's program is (-O2).
  archive() {  # name source-folder "flags" files...
    local name=$1 src=$2 flags=$3 objects=()
    shift 3
    for f in "$@"; do
      # shellcheck disable=SC2086
      emcc -O2 $flags -c "$src/$f" -I"$src" -o "$work/$name-${f%.c}.o" || return 1
      objects+=("$work/$name-${f%.c}.o")
    done
    emar rcs "$staging/lib/lib$name.a" "${objects[@]}"
  }

  started=$SECONDS
  {
    archive z "$work/zlib" "-DHAVE_UNISTD_H -DHAVE_STDARG_H" adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c gzread.c gzwrite.c \
      infback.c inffast.c inflate.c inftrees.c trees.c uncompr.c zutil.c &&
      cp "$work/zlib/zlib.h" "$work/zlib/zconf.h" "$staging/include/"
  } >"$work/zlib.log" 2>&1 || { tail -n 40 "$work/zlib.log" >&2; fail "building zlib failed"; }
  log "zlib built in $((SECONDS - started)) s"

  started=$SECONDS
  {
    archive gif "$work/giflib" "" dgif_lib.c egif_lib.c gifalloc.c gif_err.c gif_font.c gif_hash.c \
      openbsd-reallocarray.c quantize.c &&
      cp "$work/giflib/gif_lib.h" "$staging/include/"
  } >"$work/giflib.log" 2>&1 || { tail -n 40 "$work/giflib.log" >&2; fail "building giflib failed"; }
  log "giflib built in $((SECONDS - started)) s"

  started=$SECONDS
  if ! { emcmake cmake -S "$work/libpng" -B "$work/build-libpng" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$staging" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
      -DZLIB_LIBRARY="$staging/lib/libz.a" -DZLIB_INCLUDE_DIR="$staging/include" \
      -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON &&
    cmake --build "$work/build-libpng" -j"$jobs" &&
    cmake --install "$work/build-libpng"; } >"$work/libpng.log" 2>&1; then
    tail -n 40 "$work/libpng.log" >&2
    fail "building libpng failed"
  fi
  log "libpng built in $((SECONDS - started)) s"

  cp "$work/zlib/debian/copyright" "$staging/licenses/zlib.txt"
  cp "$work/libpng/LICENSE" "$staging/licenses/libpng.txt"
  cp "$work/giflib/COPYING" "$staging/licenses/giflib.txt"
  echo "zlib $zlib_version, libpng $png_version, giflib $gif_version (Debian source packages), emscripten $emcc_version" >"$staging/versions.txt"
}

# shellcheck source=lib-cache.sh
source "$root/scripts/lib-cache.sh"
cached_build "$cache/web-libs" "$key" build_web_libs
