#!/usr/bin/env bash
# The core (machine, game, graphics, text) includes no window-system, browser
# or operating-system header, except in its one file per platform
# (*_posix.cpp, *_windows.cpp).
set -euo pipefail
cd "$1"
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(SDL|emscripten|windows\.h|winbase|unistd\.h|fcntl\.h|poll\.h|dirent\.h|pthread\.h|signal\.h|sys/|X11/)'
hits=$(grep -rnE "$pattern" machine game graphics text --include='*.cpp' --include='*.h' | grep -vE '_(posix|windows)\.cpp:' || true)
if [[ -n "$hits" ]]; then
  echo "platform headers in the core:"
  echo "$hits"
  exit 1
fi
echo "the core includes standard C++ headers only"
