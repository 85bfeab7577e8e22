#!/bin/sh
# Fails when a Windows program or DLL imports a DLL that a plain Windows
# installation lacks (a library linked as a DLL instead of statically, the
# compiler's runtime DLLs, ...), unless it is named with -a as lying beside it.
# Usage: scripts/windows-imports.sh OBJDUMP [-a "DLL..."] FILE...
set -eu
objdump="$1"
shift
beside=""
if [ "${1:-}" = -a ]; then
  beside=$(echo "$2" | tr 'A-Z' 'a-z')
  shift 2
fi
# What the programs and Qt use of Windows 10 and later.
system="kernel32.dll msvcrt.dll shell32.dll user32.dll advapi32.dll ole32.dll oleaut32.dll gdi32.dll
  comdlg32.dll imm32.dll winmm.dll version.dll ws2_32.dll netapi32.dll userenv.dll mpr.dll authz.dll
  dwmapi.dll shcore.dll shlwapi.dll wtsapi32.dll uxtheme.dll d3d9.dll d3d11.dll dxgi.dll dwrite.dll
  d2d1.dll opengl32.dll api-ms-win-core-synch-l1-2-0.dll api-ms-win-core-winrt-l1-1-0.dll
  api-ms-win-core-winrt-string-l1-1-0.dll"
allowed=$(echo " $system $beside " | tr '\n' ' ')
status=0
for program in "$@"; do
  for dll in $("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'); do
    case "$allowed" in
      *" $dll "*) ;;
      *) echo "$program needs $dll"; status=1 ;;
    esac
  done
done
[ "$status" -eq 0 ] && echo "nothing beyond Windows${beside:+ and $beside}: $*"
exit "$status"
