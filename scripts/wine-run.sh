#!/bin/sh
# Runs a Windows program under Wine, as the tests of the Windows build do;
# without arguments it only prepares the prefix.  The prefix is $WINEPREFIX
# when set (`make test-windows` makes a fresh one in a temporary folder), else
# one per user in the temporary folder.  It is made on first use; a lock keeps
# parallel test runs from making it twice.
set -eu

: "${WINEPREFIX:=${TMPDIR:-/tmp}/lexiform-wine-$(id -u)}"
export WINEPREFIX
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs: the programs need neither.
export WINEDLLOVERRIDES="mscoree=;mshtml="
# No windows on the desktop: the editor's tests run on Qt's offscreen
# platform.  LEXIFORM_WINE_DISPLAY=1 keeps $DISPLAY (an Xvfb, for the
# screenshot that `make dist-windows` takes).
[ "${LEXIFORM_WINE_DISPLAY:-0}" = 1 ] || unset DISPLAY

wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)

# The mark, not Wine's own files, says the prefix is ready: a persistent Wine
# server writes those only when it ends.  Wine's services must not inherit
# the lock, or they would hold it for as long as they run.
ready="$WINEPREFIX/lexiform-ready"
if [ ! -f "$ready" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$ready" ]; then
      "$wine" wineboot -i >/dev/null 2>&1 </dev/null 9>&-
      touch "$ready"
    fi
  ) 9>"$WINEPREFIX/lexiform.lock"
fi

# Without a program: only make the prefix, so that the first test does not
# spend its time limit on it.
[ "$#" -eq 0 ] && exit 0
exec "$wine" "$@"
