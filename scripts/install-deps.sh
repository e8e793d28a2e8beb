#!/usr/bin/env bash
# Installs the Debian packages the build, the game and the tests need,
# only those that are missing. Uses sudo when not run as root.
#
# Usage: scripts/install-deps.sh [--list] [GROUP...]
#   no group         the whole native build: the game, its tests' and
#                    benchmarks' libraries and the score service (cmake's defaults)
#   play             the game alone (./play.sh): compiler, SDL2, libpng, zlib, giflib
#   scores           the game and the score service (./scores.sh)
#   web              what the web page needs (./web.sh); alone, only that
#   tests, windows, windows-tests   the whole native build and those tools
#   --list           prints the packages asked for, one a line, instead of installing them
# A group is named with or without a leading -- (--play, play); groups add
# up, in any order.
set -euo pipefail
usage="usage: scripts/install-deps.sh [--list] [play|scores|web|tests|windows|windows-tests...]"

game_packages=(
  build-essential cmake pkg-config   # compiler and build
  libsdl2-dev libx11-dev             # the window (SDL2, and Xlib for its display connection)
  libpng-dev zlib1g-dev              # PNG dumps and screenshots, replay links, font tool
  libgif-dev                         # the runner's GIF movies (giflib; pulls in the libgif7 runtime)
)
test_lib_packages=(googletest libgtest-dev libgmock-dev libbenchmark-dev)   # tests and benchmarks
service_packages=(
  nlohmann-json3-dev libsqlite3-dev libcli11-dev libssl-dev   # the score service (quelvarnostik-scores)
  libpqxx-dev                         # the score service's PostgreSQL storage (libpqxx over libpq)
  libboost-dev                        # the score service's HTTP front door (Boost.Beast on Asio, header-only)
  libseccomp-dev                      # the replay child's system-call filter
  libicu-dev                          # player names: normalisation, case folding, confusable skeletons
)
web_packages=(cmake make emscripten nodejs python3 dpkg-dev)   # the web page (./web.sh); python3 serves it, dpkg-dev unpacks the libraries' sources
packages=()
full=0    # the whole native build (game, test libraries, service)
asked=0
list=0
for arg in "$@"; do
  case "${arg#--}" in
    list)
      list=1
      ;;
    play)
      packages+=("${game_packages[@]}")
      asked=1
      ;;
    scores)
      packages+=("${game_packages[@]}" "${service_packages[@]}")
      asked=1
      ;;
    web)
      packages+=("${web_packages[@]}")
      asked=1
      ;;
    tests)
      packages+=(xvfb xauth xdotool imagemagick x11-utils time)   # the window test and benchmark under a virtual X server
      packages+=(clang libclang-rt-14-dev)                  # the fuzz target (libFuzzer runtime)
      packages+=(dpkg-dev debhelper lintian desktop-file-utils appstream)   # the Debian package and its checks
      packages+=(postgresql)                                # the score service's tests start a throw-away PostgreSQL
      packages+=(slowhttptest wrk)                          # the score service's front-door benchmark (slow clients, load)
      packages+=("${web_packages[@]}" chromium)            # the page's tests drive Debian's browser
      # npm fetches the tests' browser driver; a Node.js that brings its own npm needs no other.
      command -v npm >/dev/null || packages+=(npm)
      full=1 asked=1
      ;;
    windows)   # the Windows build (windows.sh): mingw-w64, its zlib, Debian's source tools, the zip
      packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev zip)
      full=1 asked=1
      ;;
    windows-tests)   # the Windows executables under Wine, its window under Xvfb
      packages+=(wine wine64 xvfb xauth xdotool imagemagick x11-utils)
      full=1 asked=1
      ;;
    *) echo "install-deps: unknown option $arg" >&2; echo "$usage" >&2; exit 2 ;;
  esac
done
((asked)) || full=1
((full)) && packages+=("${game_packages[@]}" "${test_lib_packages[@]}" "${service_packages[@]}")
if ((list)); then
  printf '%s\n' "${packages[@]}" | sort -u
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
((${#missing[@]} == 0)) && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
