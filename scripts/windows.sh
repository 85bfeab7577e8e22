#!/bin/sh
# The Windows build: cross-compiled with MinGW-w64, tested under Wine.
# Usage: scripts/windows.sh test|dist|dist-converter [jobs]
#   test  builds in build/windows and runs the whole test suite under Wine, in
#         a fresh Wine prefix that is removed afterwards.  The editor is built
#         and tested only when Qt for Windows is built already (see
#         scripts/windows-deps.sh) or LEXIFORM_WINDOWS_QT=1 asks to build it.
#   dist  the same with the editor always (Qt is built when missing), then,
#         only if every test passed, packs build/lexiform-<version>-windows.zip
#         and takes a screenshot of the editor under Wine.
#   dist-converter  the same without the editor (and without Qt): the
#         converter's half of the zip, build/lexiform-<version>-windows-converter.zip,
#         with its trial run against the Linux build; CI runs it where Qt for
#         Windows is not built.
set -eu
cd "$(dirname "$0")/.."
top=$PWD

what="${1:-}"
jobs="${2:-$(nproc 2>/dev/null || echo 2)}"
case "$what" in
  test | dist | dist-converter) ;;
  *)
    echo "usage: scripts/windows.sh test|dist|dist-converter [jobs]" >&2
    exit 2
    ;;
esac
sh scripts/setup.sh build windows

version=$(sed -n 's/^project(lexiform VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name="lexiform-$version-windows"
zipfile="$PWD/build/$name.zip"
[ "$what" = dist-converter ] && zipfile="$PWD/build/$name-converter.zip"
# A zip left from an earlier run must not pass for the result of this one.
[ "$what" != test ] && rm -f "$zipfile" "build/$name-editor.png"

# libbz2 and expat take seconds and are always there; Qt takes long.
libs=$(sh scripts/windows-deps.sh libs "$jobs")
prefixes=$(echo "$libs" | tr '\n' ';')
qt=$(sh scripts/windows-deps.sh qt-cached)
[ "$what" = dist-converter ] && qt=
if [ -z "$qt" ] && { [ "$what" = dist ] || [ "${LEXIFORM_WINDOWS_QT:-0}" = 1 ]; }; then
  qt=$(sh scripts/windows-deps.sh qt "$jobs")
fi
if [ -n "$qt" ]; then
  editor=ON
  prefixes="$prefixes$qt"
elif [ "$what" = test ]; then
  editor=OFF
  echo "windows.sh: Qt for Windows is not built yet, so the editor's Windows build and its tests" \
    "under Wine are skipped; build it once with \`make windows-qt\` (about 26 minutes on 2 cores)," \
    "or run with LEXIFORM_WINDOWS_QT=1."
else
  editor=OFF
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

# Other libraries (a new Debian version, Qt added or left out) are found
# afresh: CMake would keep the places it found the old ones in.
used=build/windows/lexiform-prefixes
if [ "$(cat "$used" 2>/dev/null)" != "$prefixes" ]; then rm -f build/windows/CMakeCache.txt; fi
cmake --preset windows -DLEXIFORM_WINDOWS_PREFIXES="$prefixes" -DLEXIFORM_EDITOR=$editor \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
echo "$prefixes" >"$used"
cmake --build --preset windows -j "$jobs"
# Now and then Wine fails to start a program at all (the test fails at once,
# with no output); a test that fails gets one more try, so only a test that
# fails twice fails the run.
if ! ctest --preset windows -j "$jobs" --repeat until-pass:2; then
  [ "$what" != test ] && echo "windows.sh: tests under Wine failed, so no zip is made" >&2
  exit 1
fi
[ "$what" = test ] && exit 0

# --- dist: only a build whose every test passed gets here. ---
bin=build/windows/bin
stage="$scratch/$name"
mkdir -p "$stage/licences" "$stage/tables"
strip=x86_64-w64-mingw32-strip
# Text files in the zip have CR LF line ends, for Notepad and its kind.
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }

cp "$bin/lexiform.exe" "$bin/lexiform-tables.exe" "$bin"/*.lxt "$stage/"
if [ $editor = ON ]; then
  cp "$bin/lexiform-editor.exe" "$bin"/Qt6*.dll "$stage/"
  crlf "$bin/qt.conf" "$stage/qt.conf"
  for dir in platforms styles translations; do cp -r "$bin/$dir" "$stage/"; done
fi
find "$stage" -name '*.exe' -o -name '*.dll' | while read -r f; do "$strip" --strip-unneeded "$f"; done

# The README with its Windows section first, and the rest as it stands.
awk '
  /^## / { part = ($0 == "## Windows") ? "windows" : "rest" }
  part == ""        { head = head $0 "\n"; next }
  part == "windows" { windows = windows $0 "\n"; next }
                    { rest = rest $0 "\n" }
  END { printf "%s%s%s", head, windows, rest }
' README.md >"$scratch/README.md"
crlf "$scratch/README.md" "$stage/README.md"
crlf LICENSE "$stage/LICENSE.txt"

# Every preset, built on Linux: only the Linux table tool transliterates.
host=build/windows-tables
cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEXIFORM_EDITOR=OFF -DLEXIFORM_TESTS=OFF \
  -DLEXIFORM_BENCH=OFF -DLEXIFORM_BIN_DIR="$PWD/$host/bin" >/dev/null
cmake --build "$host" -j "$jobs" --target lexiform lexiform-tables >/dev/null
# Each preset's sources beside its tables, and the sources they include, so
# that a user can change one and build it again.
for f in tables/*.txt; do crlf "$f" "$stage/$f"; done
for preset in tables/*/; do
  preset=$(basename "$preset")
  mkdir -p "$stage/tables/$preset"
  "$host/bin/lexiform-tables" build "tables/$preset" "$stage/tables/$preset" >/dev/null
  for f in "tables/$preset"/*.txt; do crlf "$f" "$stage/$f"; done
done
for f in utf8.lxt html.lxt table.lxt htmlesc.lxt; do
  if ! cmp -s "$stage/$f" "$stage/tables/utf-8/$f"; then
    echo "windows.sh: the Windows build's $f differs from the Linux build's" >&2
    exit 1
  fi
done

# The licences of everything in the zip that is not the project's own.
bzip2dir=$(echo "$libs" | grep '/bzip2-')
expatdir=$(echo "$libs" | grep '/expat-')
crlf /usr/share/doc/libz-mingw-w64-dev/copyright "$stage/licences/zlib.txt"
crlf /usr/share/doc/mingw-w64-x86-64-dev/copyright "$stage/licences/mingw-w64-runtime.txt"
crlf /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licences/gcc-runtime.txt"
crlf "$bzip2dir/copyright" "$stage/licences/bzip2.txt"
crlf "$expatdir/copyright" "$stage/licences/expat.txt"
if [ $editor = ON ]; then
  crlf "$qt/copyright" "$stage/licences/qt.txt"
  crlf "$qt/LGPL-3.0-only.txt" "$stage/licences/qt-LGPL-3.0.txt"
  crlf /usr/share/doc/qt6-translations-l10n/copyright "$stage/licences/qt-translations.txt"
fi
{
  echo "The third-party parts of these programs are built unchanged from Debian 12's source"
  echo "packages (\`apt-get source PACKAGE=VERSION\` fetches them):"
  echo
  for dir in "$bzip2dir" "$expatdir" ${qt:+"$qt"}; do
    b=$(basename "$dir")
    echo "- ${b%%-[0-9]*} $(cat "$dir/complete")"
  done
  if [ $editor = ON ]; then
    echo
    echo "Qt (Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll and the plugins) is used under the LGPL 3;"
    echo "the DLLs may be replaced by another build of Qt $(cat "$qt/complete" | sed 's/+.*//')."
  fi
} >"$scratch/sources.txt"
crlf "$scratch/sources.txt" "$stage/licences/SOURCES.txt"

# Tried as a user would: the unpacked zip converts the sample dump exactly as
# the Linux build does (dictionary, temporary file, log, the utf8.lxt it
# writes back).
try="$scratch/try"
mkdir -p "$try/windows" "$try/linux"
(cd "$scratch" && zip -q -r -X "$try/test.zip" "$name")
(cd "$try" && unzip -q test.zip)
cp "$host/bin/lexiform" "$stage"/*.lxt "$try/linux/"
for side in windows linux; do
  cp samples/dewiki-20170701-sample.cur.sql "$try/$side/dump.sql"
done
(cd "$try/windows" && sh "$top/scripts/wine-run.sh" "../$name/lexiform.exe" dump.sql dict.txt split >log.txt)
(cd "$try/linux" && ./lexiform dump.sql dict.txt split >log.txt)
cp "$try/$name/utf8.lxt" "$try/windows/"
for f in log.txt dict.txt.tmp dict_a-i.txt dict_j-r.txt dict_s-z.txt utf8.lxt; do
  if ! cmp -s "$try/windows/$f" "$try/linux/$f"; then
    echo "windows.sh: the zip's converter wrote another $f than the Linux build" >&2
    exit 1
  fi
done

if [ $editor = OFF ]; then
  (cd "$scratch" && zip -q -r -X "$zipfile" "$name")
  echo "build/$(basename "$zipfile"), the converter's half of the zip (no editor):"
  zip -sf "$zipfile"
  exit 0
fi

# The editor's list dialog as Windows draws it, under Wine on an X server of
# its own: the screenshot the window test makes under the name it shares.
shot="build/$name-editor.png"
screens="build/windows/tests/editor/screenshots"
release=$(cat tests/editor/release-screenshot.txt)
rm -f "$screens/$release"
(
  # Wine hands QT_... variables to Windows programs only as WINEQT_...; the
  # test drives Qt's own file dialog, not Windows' native one.
  export WINEPREFIX="$scratch/wine-x" LEXIFORM_WINE_DISPLAY=1 WINEQT_QPA_PLATFORM=windows:dialogs=none
  xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
    sh scripts/wine-run.sh build/windows/tests/editor_window_test.exe screenshots >/dev/null 2>&1
    status=$?
    "$0" -k
    exit $status' "$wineserver"
) || true
if [ ! -f "$screens/$release" ]; then
  echo "windows.sh: no screenshot of the editor under Wine ($screens/$release)" >&2
  exit 1
fi
cp "$screens/$release" "$shot"

(cd "$scratch" && zip -q -r -X "$zipfile" "$name")
echo "build/$name.zip:"
zip -sf "$zipfile"
echo "the editor's list dialog under Wine: $shot"
