#!/bin/sh
# Runs a Windows program under Wine (scripts/wine-run.sh) with a console, as
# when it is started from a Command Prompt: Wine gives a program a console
# when its input is a terminal, and `script` makes one.  Its standard output
# and error go to a file that is passed on afterwards, byte for byte.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
command="sh '$here/wine-run.sh'"
for argument in "$@"; do
  command="$command '$(printf '%s' "$argument" | sed "s/'/'\\\\''/g")'"
done
status=0
script -qec "$command >'$log' 2>&1" /dev/null >/dev/null </dev/null || status=$?
cat "$log"
exit "$status"
