#!/bin/sh
# The Windows build: cross-compiled with MinGW-w64, tested under Wine.
# Usage: scripts/windows.sh test|dist [jobs]
#   test  builds in build/windows and runs the whole test suite under Wine, in
#         a fresh Wine prefix that is removed afterwards.  The editor is built
#         and tested only when Qt for Windows is built already (see
#         scripts/windows-deps.sh) or LEXIFORM_WINDOWS_QT=1 asks to build it.
#   dist  the same with the editor always (Qt is built when missing), then,
#         only if every test passed, packs build/lexiform-<version>-windows.zip
#         and takes a screenshot of the editor under Wine.
set -eu
cd "$(dirname "$0")/.."

what="${1:-}"
jobs="${2:-$(nproc 2>/dev/null || echo 2)}"
case "$what" in
  test | dist) ;;
  *)
    echo "usage: scripts/windows.sh test|dist [jobs]" >&2
    exit 2
    ;;
esac
sh scripts/setup.sh build windows

version=$(sed -n 's/^project(lexiform VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name="lexiform-$version-windows"
zipfile="$PWD/build/$name.zip"
# A zip left from an earlier run must not pass for the result of this one.
[ "$what" = dist ] && rm -f "$zipfile" "build/$name-editor.png"

# libbz2 and expat take seconds and are always there; Qt takes long.
prefixes=$(sh scripts/windows-deps.sh libs "$jobs" | tr '\n' ';')
qt=$(sh scripts/windows-deps.sh qt-cached)
if [ -z "$qt" ] && { [ "$what" = dist ] || [ "${LEXIFORM_WINDOWS_QT:-0}" = 1 ]; }; then
  qt=$(sh scripts/windows-deps.sh qt "$jobs")
fi
if [ -n "$qt" ]; then
  editor=ON
  prefixes="$prefixes$qt"
else
  editor=OFF
  echo "windows.sh: Qt for Windows is not built yet, so the editor's Windows build and its tests" \
    "under Wine are skipped; build it once with \`make windows-qt\` (about 18 minutes on 4 cores)," \
    "or run with LEXIFORM_WINDOWS_QT=1."
fi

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

cmake --preset windows -DLEXIFORM_WINDOWS_PREFIXES="$prefixes" -DLEXIFORM_EDITOR=$editor \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
cmake --build --preset windows -j "$jobs"
if ! ctest --preset windows -j "$jobs"; then
  [ "$what" = dist ] && echo "windows.sh: tests under Wine failed, so no zip is made" >&2
  exit 1
fi
[ "$what" = test ] && exit 0
