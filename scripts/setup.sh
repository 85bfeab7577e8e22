#!/bin/sh
# Installs the Debian packages a build needs, and only those that are missing,
# so `make demo` and `make test` work on a fresh Debian 12 machine and cost
# nothing on the second run.  Usage: scripts/setup.sh [group...]
#   groups: build (default), editor, sanitize, fuzz, windows, bench, deb, readability
# readability also installs npm's wtf_wikipedia into build/readability.
set -eu

groups="${*:-build}"
want=""
for g in $groups; do
  case "$g" in
    build)    want="$want g++ cmake ninja-build make pkg-config libgtest-dev libgmock-dev zlib1g-dev libbz2-dev libexpat1-dev bzip2" ;;
    editor)   want="$want qt6-base-dev qt6-qpa-plugins qt6-translations-l10n qt6-l10n-tools fonts-ipaexfont-mincho" ;;
    sanitize) want="$want g++ libgcc-12-dev" ;;
    fuzz)     want="$want clang libclang-rt-14-dev" ;;
    windows)  want="$want g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 zip unzip dpkg-dev
                    qt6-base-dev qt6-translations-l10n qt6-l10n-tools xvfb xauth" ;;
    bench)    want="$want lbzip2 pigz valgrind" ;;
    deb)      want="$want dpkg-dev lintian man-db desktop-file-utils" ;;
    readability)
              want="$want python3-mwparserfromhell"
              command -v npm >/dev/null 2>&1 || want="$want npm" ;;
    *) echo "setup.sh: unknown group $g" >&2; exit 2 ;;
  esac
done

missing=""
for p in $want; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  echo "installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  # shellcheck disable=SC2086
  $sudo apt-get install -y -qq --no-install-recommends $missing
fi

# The template-rendering library the lead words are measured against, in a
# folder of the build, not in the system.
case " $groups " in
  *" readability "*)
    if [ ! -d build/readability/node_modules/wtf_wikipedia ]; then
      echo "installing: wtf_wikipedia (npm) into build/readability"
      mkdir -p build/readability
      npm install --prefix build/readability --no-audit --no-fund --silent wtf_wikipedia@10
    fi ;;
esac
