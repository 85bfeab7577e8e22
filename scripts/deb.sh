#!/bin/sh
# The Debian packages: lexiform (the converter, the table tool, the tables)
# and lexiform-editor (the editor, which alone needs Qt).
#   scripts/deb.sh build JOBS             configures build/deb with Debian's build
#                                         flags, builds, packs into build/, runs lintian
#   scripts/deb.sh pack BUILDDIR OUTDIR   packs an existing build (the tests use it,
#                                         with DEB_COMPRESS=none)
# Dependencies come from the libraries the programs link (dpkg-shlibdeps).
set -eu

version=0.07
maintainer="${DEB_MAINTAINER:-Lexiform developers <lexiform@example.org>}"
arch=$(dpkg --print-architecture)
top=$(cd "$(dirname "$0")/.." && pwd)

# Stages one component into DIR/PACKAGE as installed under /usr, with the
# documents Debian asks of every package, and packs it into OUTDIR.
pack_one() {
  builddir=$1 outdir=$2 package=$3 component=$4 summary=$5 description=$6 extra=$7
  # Laid out as in a source package, where dpkg-shlibdeps expects it.
  work="$outdir/stage"
  stage="$work/debian/$package"
  rm -rf "$work"
  mkdir -p "$stage/DEBIAN"
  DESTDIR="$stage" cmake --install "$builddir" --prefix /usr --component "$component" >/dev/null
  # As Debian's own packages are stripped.
  strip --remove-section=.comment --remove-section=.note --strip-unneeded "$stage"/usr/bin/*
  doc="$stage/usr/share/doc/$package"
  mkdir -p "$doc"
  rm -f "$doc/LICENSE"  # the copyright file holds it
  {
    echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    echo "Upstream-Name: lexiform"
    echo
    echo "Files: *"
    echo "Copyright: $(sed -n 's/^Copyright (c) //p' "$top/LICENSE" | head -1)"
    echo "License: Expat"
    sed -n '/^Permission/,$p' "$top/LICENSE" | sed 's/^$/./; s/^/ /'
  } > "$doc/copyright"
  {
    echo "$package ($version) unstable; urgency=medium"
    echo
    echo "  * Built from the project's sources."
    echo
    echo " -- $maintainer  $(date -R -u -d "@${SOURCE_DATE_EPOCH:-$(git -C "$top" log -1 --format=%ct 2>/dev/null || date +%s)}")"
  } | gzip -9n > "$doc/changelog.gz"
  if [ "$package" = lexiform ]; then
    # The code-page presets are text in their code pages on purpose.
    mkdir -p "$stage/usr/share/lintian/overrides"
    echo "lexiform: national-encoding [usr/share/lexiform/tables/*]" > "$stage/usr/share/lintian/overrides/lexiform"
  fi
  find "$stage" -type d -exec chmod 0755 {} +
  find "$stage/usr" -type f -exec chmod 0644 {} +
  chmod 0755 "$stage"/usr/bin/*

  printf 'Source: lexiform\n\nPackage: %s\nArchitecture: any\n' "$package" > "$work/debian/control"
  programs=""
  for f in "$stage"/usr/bin/*; do programs="$programs -e$f"; done
  # shellcheck disable=SC2086
  depends=$(cd "$work" && dpkg-shlibdeps -O $programs)
  depends=${depends#shlibs:Depends=}
  if [ -z "$depends" ]; then
    echo "deb.sh: dpkg-shlibdeps found no libraries for $package" >&2
    exit 1
  fi
  [ -n "$extra" ] && depends="$depends, $extra"
  recommends=""
  [ "$package" = lexiform-editor ] && recommends="lexiform"

  (cd "$stage" && find usr -type f -exec md5sum {} + | sort -k 2) > "$stage/DEBIAN/md5sums"
  chmod 0644 "$stage/DEBIAN/md5sums"
  {
    echo "Package: $package"
    echo "Version: $version"
    echo "Architecture: $arch"
    echo "Maintainer: $maintainer"
    echo "Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)"
    echo "Depends: $depends"
    [ -n "$recommends" ] && echo "Recommends: $recommends"
    echo "Section: text"
    echo "Priority: optional"
    echo "Description: $summary"
    printf '%s\n' "$description" | fold -s -w 72 | sed 's/ *$//; s/^/ /'
  } > "$stage/DEBIAN/control"
  chmod 0644 "$stage/DEBIAN/control"
  dpkg-deb --root-owner-group -Z"${DEB_COMPRESS:-xz}" --build "$stage" "$outdir/${package}_${version}_${arch}.deb" >/dev/null
  rm -rf "$work"
  echo "$outdir/${package}_${version}_${arch}.deb"
}

pack() {
  builddir=$1 outdir=$2
  mkdir -p "$outdir"
  outdir=$(cd "$outdir" && pwd)
  pack_one "$builddir" "$outdir" lexiform converter "wiki dumps to PDIC dictionaries" \
    "lexiform reads a wiki's dump (an XML export or an SQL dump, plain, gzip or bzip2) and writes a dictionary for the PDIC dictionary program, one line per entry: the headword, \" /// \" and the article as plain text. Table files decide every output byte; presets for UTF-8, Windows-1252, Shift_JIS and ASCII come with it, and lexiform-tables compiles and prints them." ""
  if grep -q '^LEXIFORM_EDITOR:BOOL=ON' "$builddir/CMakeCache.txt"; then
    pack_one "$builddir" "$outdir" lexiform-editor editor "editor of lexiform's code-point table" \
      "A small desktop program (Qt 6) for utf8.lxt, the table that says what each character of a wiki dump becomes in the dictionaries that lexiform writes: it shows the characters a run met without a text, and lets each of them be given one." \
      "qt6-qpa-plugins"
    fi
}

case "${1:-}" in
  pack)
    pack "$2" "$3"
    ;;
  build)
    jobs=${2:-2}
    build="$top/build/deb"
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    cflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
      -DCMAKE_CXX_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
      -DLEXIFORM_TESTS=OFF -DLEXIFORM_BENCH=OFF -DLEXIFORM_BIN_DIR="$build/bin" >/dev/null
    cmake --build "$build" -j "$jobs"
    debs=$(pack "$build" "$top/build")
    echo "$debs"
    if command -v lintian >/dev/null; then
      # shellcheck disable=SC2086
      lintian --fail-on error $debs
    fi
    ;;
  *)
    echo "usage: scripts/deb.sh build JOBS | pack BUILDDIR OUTDIR" >&2
    exit 2
    ;;
esac
