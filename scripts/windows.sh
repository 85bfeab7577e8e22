#!/bin/sh
# The Windows build: cross-compiled with MinGW-w64, tested under Wine.
# Usage: scripts/windows.sh test|dist [jobs]
#   test  builds in build/windows and runs the whole test suite under Wine, in
#         a fresh Wine prefix that is removed afterwards
#   dist  builds and packs build/lexiform-<version>-windows.zip
set -eu
cd "$(dirname "$0")/.."

what="${1:-}"
jobs="${2:-$(nproc 2>/dev/null || echo 2)}"
sh scripts/setup.sh build windows

# The build runs Windows programs too (the table tool compiles the tables, and
# test discovery lists the tests), so the prefix is needed from the start.
scratch=$(mktemp -d)
export WINEPREFIX="$scratch/wine"
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
# One Wine server for the whole run instead of one per program started.
mkdir -p "$WINEPREFIX"
"$wineserver" -p
sh scripts/wine-run.sh

cmake --preset windows
cmake --build --preset windows -j "$jobs"

case "$what" in
  test)
    ctest --preset windows -j "$jobs"
    ;;
  dist)
    version=$(sed -n 's/^project(lexiform VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    name="lexiform-$version-windows"
    stage="$scratch/$name"
    mkdir -p "$stage/licences"
    bin=build/windows/bin
    cp "$bin/lexiform.exe" "$bin/lexiform-tables.exe" "$bin"/*.lxt README.md "$stage/"
    for f in LICENSE* LICENCE* COPYING*; do [ -f "$f" ] && cp "$f" "$stage/"; done
    # What the programs link statically, with the licences Debian ships for it.
    cp /usr/share/doc/libz-mingw-w64-dev/copyright "$stage/licences/zlib.txt"
    cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$stage/licences/mingw-w64-runtime.txt"
    cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licences/gcc-runtime.txt"
    zipfile="$PWD/build/$name.zip"
    rm -f "$zipfile"
    (cd "$scratch" && zip -q -r -X "$zipfile" "$name")
    echo "build/$name.zip:"
    zip -sf "$zipfile"
    ;;
  *)
    echo "usage: scripts/windows.sh test|dist [jobs]" >&2
    exit 2
    ;;
esac
