#!/usr/bin/env bash
# Checks a Windows program built here: the machine it is for, the GUI subsystem, that it
# imports no DLL but Windows' own (no C++ run-time or winpthread DLL beside it), and for the
# 32-bit program no function 32-bit Windows XP lacks.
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
# The shipped program is for 32-bit Windows XP too: a function its system DLLs lack keeps the
# program from starting at all. These are the usual offenders (Vista and later), spelled as
# imported; functions looked up at run time (GetProcAddress) are not imports.
if [ "$arch" = i686 ]; then
  newer='^(kernel32\.dll (GetTickCount64|InitializeSRWLock|(Acquire|Release|TryAcquire)SRWLock(Exclusive|Shared)|InitializeConditionVariable|SleepConditionVariable(CS|SRW)|Wake(All)?ConditionVariable|InitOnce(ExecuteOnce|BeginInitialize|Complete|Initialize)|Fls(Alloc|Free|GetValue|SetValue)|GetFileInformationByHandleEx|SetFileInformationByHandle|CreateSymbolicLink[AW]|GetFinalPathNameByHandle[AW]|QueryFullProcessImageName[AW]|CancelIoEx|GetQueuedCompletionStatusEx|Create(Event|Mutex|Semaphore|WaitableTimer)Ex[AW]|GetErrorMode|SetThreadErrorMode|GetSystemTimePreciseAsFileTime|GetCurrentProcessorNumber|CompareStringEx|LCIDToLocaleName|LocaleNameToLCID|GetLocaleInfoEx|GetUserDefaultLocaleName|GetProductInfo|GetDynamicTimeZoneInformation|CreateThreadpool[A-Za-z]*|SetThreadpool[A-Za-z]*)|advapi32\.dll (RegDeleteKeyEx[AW]|RegDeleteTree[AW]|RegGetValue[AW]|RegSetKeyValue[AW]|RegCopyTree[AW]|RegLoadMUIString[AW]|RegOpenKeyTransacted[AW]|RegCreateKeyTransacted[AW]|Event(Register|Unregister|Write|WriteTransfer)|CreateWellKnownSid2)|shell32\.dll (SHGetKnownFolderPath|SHCreateItemFromParsingName)|ws2_32\.dll (inet_pton|inet_ntop|InetPtonW|InetNtopW|WSAPoll))$'
  # One line a function: "dll function", from the import tables.
  imports=$(awk -F'\t' '/^[A-Z]/ { dll = "" }
                         /DLL Name:/ { split($0, name, ": "); dll = tolower(name[2]); next }
                         dll && NF >= 3 { n = split($3, words, " "); print dll, words[n] }' <<<"$headers")
  missing=$(grep -E "$newer" <<<"$imports" || true)
  if [ -n "$missing" ]; then
    echo "$file imports functions 32-bit Windows XP lacks: $(tr '\n' ' ' <<<"$missing")" >&2
    exit 1
  fi
fi
echo "$file: $format, GUI, imports $(grep "DLL Name:" <<<"$headers" | awk '{print tolower($3)}' | sort -u | tr '\n' ' ')"
