#!/usr/bin/env bash
# Checks a Windows program built here: the machine it is for, the GUI subsystem, and that it
# imports no DLL but Windows' own (no C++ run-time or winpthread DLL beside it).
#   check-pe.sh FILE i686|x86_64
set -euo pipefail
file=$1 arch=$2
case $arch in
  i686) objdump=i686-w64-mingw32-objdump; format=pei-i386 ;;
  x86_64) objdump=x86_64-w64-mingw32-objdump; format=pei-x86-64 ;;
  *) echo "check-pe.sh: unknown machine $arch" >&2; exit 2 ;;
esac
headers=$($objdump -p "$file")
grep -q "file format $format" <<<"$headers" || { echo "$file: not a $format image" >&2; exit 1; }
grep -Eq "^Subsystem[[:space:]]+0*2[[:space:]]" <<<"$headers" || { echo "$file: not a GUI program" >&2; exit 1; }
allowed='^(kernel32|advapi32|shell32|ole32|oleaut32|user32|gdi32|comctl32|version|winhttp|odbc32|crypt32|msvcrt|ws2_32|api-ms-win-crt-[a-z0-9-]+)\.dll$'
bad=$(grep "DLL Name:" <<<"$headers" | awk '{print tolower($3)}' | grep -Ev "$allowed" || true)
if [ -n "$bad" ]; then
  echo "$file imports DLLs that are not Windows' own: $bad" >&2
  exit 1
fi
echo "$file: $format, GUI, imports $(grep "DLL Name:" <<<"$headers" | awk '{print tolower($3)}' | sort -u | tr '\n' ' ')"
