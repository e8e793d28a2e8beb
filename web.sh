#!/usr/bin/env bash
# Installs what is missing, builds the web page into build-web/site/ (a static
# folder: index.html, the program's .js and .wasm, CHARSET.BSV, an icon) and
# serves it on 127.0.0.1.
#   ./web.sh              build, then serve and print the URL (Ctrl+C stops)
#   ./web.sh --no-serve   only build
#   ./web.sh --port N     serve on port N (default 8080)
set -euo pipefail
cd "$(dirname "$0")"
serve=1
port=8080
while (($#)); do
  case "$1" in
    --no-serve) serve=0 ;;
    --port) port="${2:?--port needs a number}"; shift ;;
    -h|--help) sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "web.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
  shift
done
scripts/install-deps.sh --web
# Debian's emscripten finds its JavaScript parser (acorn) through NODE_PATH.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
# zlib, libpng and giflib for the page's PNGs, GIFs and links, built from
# Debian's source packages once and cached.
libs=$(scripts/web-libs.sh)
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DQV_WEB_LIBS="$libs" >/dev/null
cmake --build build-web -j2 --target quelvarnostik-web
echo "web.sh: the page is in build-web/site/"
((serve)) || exit 0
echo "web.sh: serving it at http://127.0.0.1:${port}/ (Ctrl+C stops)"
exec python3 -m http.server --bind 127.0.0.1 --directory build-web/site "$port"
