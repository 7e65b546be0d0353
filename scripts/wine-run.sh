#!/usr/bin/env bash
# Runs a Windows program under Wine as the Windows tests do: the build's own prefix
# (VALDORO_WINE_PREFIX), a Korean Windows (code page 949, language 0x0412) from the build's
# private locale folder (VALDORO_LOCPATH), no debug output, no Mono or Gecko prompts.
#   wine-run.sh PROGRAM.exe [ARGUMENTS...]
set -euo pipefail
: "${VALDORO_WINE_PREFIX:?VALDORO_WINE_PREFIX names the Wine prefix}"
export WINEPREFIX=$VALDORO_WINE_PREFIX
locale=()
if [ -n "${VALDORO_LOCPATH:-}" ]; then
  # For Wine only: this shell cannot switch to a locale it was not started with.
  locale=(LOCPATH="$VALDORO_LOCPATH" LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8)
fi
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec env "${locale[@]}" wine "$@"
