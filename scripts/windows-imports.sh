#!/bin/sh
# Fails when a Windows program imports a DLL that a plain Windows installation
# lacks (a library linked as a DLL instead of statically, for instance).
# Usage: scripts/windows-imports.sh OBJDUMP PROGRAM...
set -eu
objdump="$1"
shift
system="kernel32.dll msvcrt.dll shell32.dll user32.dll advapi32.dll"
status=0
for program in "$@"; do
  for dll in $("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'); do
    case " $system " in
      *" $dll "*) ;;
      *) echo "$program needs $dll"; status=1 ;;
    esac
  done
done
[ "$status" -eq 0 ] && echo "only system DLLs: $*"
exit "$status"
