#!/usr/bin/env bash
# A shortcut with Korean fields written through the shell's IShellLinkW under Wine, read back by
# a reader nobody here wrote (lnkinfo).
#   shortcut_lnkinfo.sh WINE_RUN PLATFORM_TEST.exe
set -euo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
out=$(VALDORO_LINK_OUT="Z:${dir//\//\\}\\short.lnk" "$1" "$2" \
      --gtest_filter=Win32ShellLink.KoreanFieldsRoundTrip)
grep -q '\[  PASSED  \] 1 test' <<<"$out" || { echo "$out"; exit 1; }
info=$(lnkinfo -c windows-949 "$dir/short.lnk")
for want in '발도로 가게 관리' '/모드 1' '발도로샵.exe'; do
  grep -qF "$want" <<<"$info" || { echo "lnkinfo does not show '$want':"; echo "$info"; exit 1; }
done
echo "lnkinfo reads the shortcut's Korean fields"
