#!/usr/bin/env bash
# Builds QUELVARNOSTIK for 64-bit Windows, cross-compiled on Debian from
# Debian's archive alone, and packs it as a zip that needs nothing installed.
#   ./windows.sh         writes build-windows/quelvarnostik-windows-x64.zip
#   ./windows.sh --test  the same, then runs the Windows tests under Wine
#                        (scripts/windows-test.sh)
# SDL2 and libpng are built from Debian's source packages on the first run
# and cached (scripts/windows-libs.sh says where).
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD

test=0
case "${1:-}" in
  "") ;;
  --test) test=1 ;;
  -h | --help)
    sed -n '2,8s/^# \{0,1\}//p' "$0"
    exit 0
    ;;
  *)
    echo "windows.sh: unknown option $1 (see ./windows.sh --help)" >&2
    exit 2
    ;;
esac

deps=(--windows)
((test)) && deps+=(--windows-tests)
scripts/install-deps.sh "${deps[@]}"

started=$SECONDS
libs=$(scripts/windows-libs.sh)

triple=x86_64-w64-mingw32
dir=build-windows
testing=OFF
options=()
if ((test)); then
  testing=ON
  options+=(-DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v wine)")
fi
# -O2 as in the Linux build (GCC 12 at -O3 warns falsely inside libstdc++).
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_FIND_ROOT_PATH="$libs" -DZLIB_LIBRARY="/usr/$triple/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$triple/include" \
  -DQV_BUILD_TESTS=$testing -DQV_BUILD_BENCH=OFF -DQV_BUILD_TOOLS=OFF "${options[@]}" >/dev/null
cmake --build "$dir" -j"$(( $(nproc) < 2 ? $(nproc) : 2 ))"

# The zip: one folder holding the two programs, the character set beside
# them (the game looks for it in the current folder, which is the exe's own
# when it is double-clicked), a README and the licences of all that is inside.
package=$dir/package/quelvarnostik
rm -rf "$dir/package"
mkdir -p "$package/licenses"
for exe in quelvarnostik quelvarnostik-replay; do
  $triple-strip -o "$package/$exe.exe" "$dir/$exe.exe"
done
cp assets/CHARSET.BSV "$package/"
crlf() { sed 's/$/\r/' "$1" >"$2"; }  # Notepad's line ends
crlf packaging/windows/README.txt "$package/README.txt"
crlf "$libs/licenses/SDL2.txt" "$package/licenses/SDL2.txt"
crlf "$libs/licenses/libpng.txt" "$package/licenses/libpng.txt"
crlf "$libs/licenses/zlib.txt" "$package/licenses/zlib.txt"
crlf packaging/windows/fonts.txt "$package/licenses/fonts.txt"
crlf "$libs/versions.txt" "$package/licenses/versions.txt"
zip=$root/$dir/quelvarnostik-windows-x64.zip
rm -f "$zip"
(cd "$dir/package" && find quelvarnostik -exec touch -d @0 {} + && zip -qrX "$zip" quelvarnostik)
echo "windows.sh: $dir/quelvarnostik-windows-x64.zip ($(du -k "$zip" | cut -f1) KiB; quelvarnostik.exe $(du -k "$package/quelvarnostik.exe" | cut -f1) KiB) built in $((SECONDS - started)) s"

if ((test)); then
  scripts/windows-test.sh "$dir"
fi
