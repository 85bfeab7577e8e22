#!/bin/sh
# The third-party libraries of the Windows build, cross-built with MinGW-w64
# from Debian's own source packages (fetched with `apt-get source`; nothing
# else is downloaded).
# Usage: scripts/windows-deps.sh libs|qt|qt-cached [jobs]
#   libs       bzip2 and expat (seconds); prints their two install folders
#   qt         Qt 6 base as shared libraries (about 26 minutes on 2 cores);
#              prints its install folder
#   qt-cached  prints Qt's install folder if it is built already, else nothing
# Each library is installed into its own folder under
# ${XDG_CACHE_HOME:-$HOME/.cache}/lexiform/windows, named after the package
# and its Debian version, made once and reused by every later build and every
# worktree.  A folder counts only once its "complete" mark is written, so an
# interrupted build is redone rather than used.  Progress goes to stderr, the
# build logs into the cache beside the folders.
set -eu
cd "$(dirname "$0")/.."
top=$PWD

what="${1:-}"
jobs="${2:-$(nproc 2>/dev/null || echo 2)}"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/lexiform/windows"
mkdir -p "$cache"
host=x86_64-w64-mingw32
cc=$host-gcc-posix
say() { echo "windows-deps: $*" >&2; }

# A private deb-src list and apt state inside the cache; the system's own
# lists are neither read for sources nor changed.
apt="$cache/apt"
aptopts="-o Dir::Etc::SourceList=$apt/sources.list -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists=$apt/lists -o Dir::Cache=$apt/cache
  -o APT::Sandbox::User=root"
aptready=""
aptupdate() {
  [ -n "$aptready" ] && return 0
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  {
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main"
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main"
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main"
  } > "$apt/sources.list"
  # shellcheck disable=SC2086
  if apt-get $aptopts -qq update >"$apt/update.log" 2>&1; then
    aptready=yes
  else
    aptready=offline
  fi
}

# The source versions of a package that the private list offers, newest
# first.  A mirror may list a version before it carries the files; such a
# version is passed over for a day rather than fetched in vain on every build.
sourceversions() {
  aptupdate
  [ "$aptready" = yes ] || return 0
  find "$apt" -maxdepth 1 -name missing -mtime +0 -delete
  # shellcheck disable=SC2086
  for v in $(apt-cache $aptopts showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -r -V -u); do
    grep -qxF "$1=$v" "$apt/missing" 2>/dev/null || echo "$v"
  done
}

# Unpacks package $1 at version $2, Debian's patches applied, into a fresh
# $work and sets $src to the tree; fails when the mirror lacks a file.
fetch() {
  aptupdate
  work="$cache/work/$1-$2"
  rm -rf "$work"
  mkdir -p "$work"
  say "fetching the source package $1 $2"
  # shellcheck disable=SC2086
  if ! (cd "$work" && apt-get $aptopts -q source "$1=$2") >"$work.fetch.log" 2>&1; then
    sed -n 's/^E: //p' "$work.fetch.log" >&2
    rm -rf "$work" "$work.fetch.log"
    echo "$1=$2" >>"$apt/missing"
    return 1
  fi
  src=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
}

# Two builds at once (two worktrees, say) make a library one after the other;
# the lock goes with the process.
lock() {
  mkdir -p "$cache/locks"
  exec 8>"$cache/locks/$(basename "$prefix")"
  flock 8
}

# Runs the rest of the command line with its output in $log, shown when it fails.
logged() {
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    say "failed: $* (log: $log)"
    exit 1
  fi
}

# Builds into $prefix from $src with function $1, then marks it complete.
build() {
  log="$prefix.log"
  : >"$log"
  rm -rf "$prefix"
  mkdir -p "$prefix"
  "$1"
  cp "$src/debian/copyright" "$prefix/copyright"
  echo "$v" >"$prefix/complete"
  rm -rf "$work" "$work.fetch.log"
}

# Prints the install folder of package $1, built with function $2: the
# newest version that is built already or can be fetched; when Debian cannot
# be reached, the newest one built before.
provide() {
  for v in $(sourceversions "$1"); do
    prefix="$cache/$1-$v"
    if [ ! -f "$prefix/complete" ]; then
      lock
      if [ ! -f "$prefix/complete" ]; then
        fetch "$1" "$v" || continue
        build "$2"
      fi
    fi
    echo "$prefix"
    return 0
  done
  done=$(ls -d "$cache/$1"-*/complete 2>/dev/null | sort -V | tail -n 1)
  if [ -z "$done" ]; then
    say "cannot fetch the source package $1 (see $apt/update.log) and it was never built"
    exit 1
  fi
  say "cannot fetch the source package $1: using the one built before"
  dirname "$done"
}

# bzip2: only the library, compiled straight from its sources; bzlib.h
# declares the functions (rather than pointers into a DLL) only with
# BZ_EXPORT, which users of the header need as well.
bzip2build() {
  say "building bzip2 $v"
  mkdir -p "$prefix/include" "$prefix/lib" "$work/obj"
  for f in blocksort huffman crctable randtable compress decompress bzlib; do
    logged $cc -O2 -DBZ_EXPORT -c "$src/$f.c" -o "$work/obj/$f.o"
  done
  logged $host-ar rcs "$prefix/lib/libbz2.a" "$work/obj"/*.o
  cp "$src/bzlib.h" "$prefix/include/"
}

# expat: a static library from its CMake build.  Debian's security patches
# test XML_DTD in code that includes only the generated expat_config.h, so
# the define goes there too; users of the header need XML_STATIC.
expatbuild() {
  say "building expat $v"
  dir="$src"
  [ -f "$dir/CMakeLists.txt" ] || dir="$src/expat"
  printf '\n#define XML_DTD 1\n' >>"$dir/expat_config.h.cmake"
  logged cmake -S "$dir" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF \
    -DEXPAT_BUILD_PKGCONFIG=OFF -DEXPAT_DTD=ON -DEXPAT_NS=ON
  logged cmake --build "$work/build" -j "$jobs"
  logged cmake --install "$work/build"
}

# Qt must be the version of the host tools (moc, rcc, uic of
# qt6-base-dev-tools) that build the editor.
qtversion() {
  dpkg-query -W -f='${source:Version}' qt6-base-dev-tools 2>/dev/null || true
}

# Qt base as shared libraries (Core, Gui, Widgets, Test and the platform
# plugins), without the modules the editor does not use.  The wintab header
# that tablet input needs is not in Debian's source.
qtbuild() {
  say "building Qt $v for Windows with $jobs jobs (about 26 minutes on 2 cores); log: $log"
  logged cmake -S "$src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-qt.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
    -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF -DFEATURE_icu=OFF -DFEATURE_ltcg=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF
  logged cmake --build "$work/build" -j "$jobs"
  logged cmake --install "$work/build" --strip
  for f in "$src"/LICENSES/LGPL-3.0-only.txt "$src"/LICENSES/GPL-2.0-only.txt \
           "$src"/LICENSES/GPL-3.0-only.txt "$src"/LICENSE.LGPL3 "$src"/LICENSE.GPL2 "$src"/LICENSE.GPL3; do
    if [ -f "$f" ]; then cp "$f" "$prefix/"; fi
  done
}

qt() {
  v=$(qtversion)
  if [ -z "$v" ]; then
    say "qt6-base-dev-tools is not installed"
    exit 1
  fi
  prefix="$cache/qt6-base-$v"
  [ -f "$prefix/complete" ] || lock
  if [ ! -f "$prefix/complete" ]; then
    if ! fetch qt6-base "$v"; then
      say "cannot fetch the source package qt6-base $v (see $apt/update.log)"
      exit 1
    fi
    build qtbuild
  fi
  echo "$prefix"
}

case "$what" in
  libs) provide bzip2 bzip2build; provide expat expatbuild ;;
  qt) qt ;;
  qt-cached)
    v=$(qtversion)
    [ -n "$v" ] && [ -f "$cache/qt6-base-$v/complete" ] && echo "$cache/qt6-base-$v"
    ;;
  *)
    echo "usage: scripts/windows-deps.sh libs|qt|qt-cached [jobs]" >&2
    exit 2
    ;;
esac
exit 0
