#!/usr/bin/env bash
# Builds the Windows programs (scripts/windows-build.sh) and runs the Windows tests under Wine:
# a private prefix and Korean locale under the test build's folder, one persistent wineserver
# and a warm-up process before ctest (without them every test starts its own server and ctest
# waits on its pipe). Only 64-bit programs run under this Wine, and a 32-bit one "passes" by
# running nothing: the test programs are checked to be x86_64, and each test passes only on
# GoogleTest's own summary line.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)

source scripts/packages.sh
# Wine without its recommends (no Mono, Gecko, fonts, 32-bit parts).
install_missing_without_recommends wine wine64 liblnk-utils locales xvfb
# The Wine tests use the simulated PC's build (scripts/build.sh's folder; nothing to do when the
# README's test command built it already): the HTTP tests run the Windows client against its
# update server, the SQL and stand-in tests start an instance with its pcsim, and the main job
# under Wine and the headless scenarios are compared with its setup's runs of the same scripts.
bash scripts/build.sh
bash scripts/windows-build.sh

OUT=${WINDOWS_BUILD_DIR:-build-win32}
BUILD=$OUT/x86_64
export VALDORO_WINE_PREFIX=$PWD/$BUILD/wineprefix VALDORO_LOCPATH=$PWD/$BUILD/locale
if [ ! -f "$VALDORO_LOCPATH/ko_KR.UTF-8/LC_CTYPE" ]; then
  mkdir -p "$VALDORO_LOCPATH"
  localedef -i ko_KR -f UTF-8 "$VALDORO_LOCPATH/ko_KR.UTF-8"
fi
export WINEPREFIX=$VALDORO_WINE_PREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LOCPATH=$VALDORO_LOCPATH LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
  # wineboot's server lingers a few seconds; "wineserver -p" below fails (2) while it runs.
  wineserver -w
fi

for exe in "$BUILD"/tests/win32/*.exe; do
  x86_64-w64-mingw32-objdump -f "$exe" | grep -q "file format pei-x86-64" || {
    echo "windows-test.sh: $exe is not an x86_64 program; it would run nothing under Wine" >&2
    exit 1
  }
done

# The window tests open real windows: one virtual display for the whole run, named before the
# server starts (the first process of a server's session fixes the display for all of them).
exec 3< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ XVFB_PID <&3
read -r display <&3 || true
[ -n "$display" ] || { echo "windows-test.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"

wineserver -p
trap 'wineserver -k >/dev/null 2>&1 || true; kill "$XVFB_PID" 2>/dev/null || true' EXIT
wine cmd /c exit >/dev/null 2>&1 # the warm-up: the server's own processes start here
ready=$(date +%s)
# Code page 949's unconvertible bytes: Windows' tables (Wine's come from them) answer otherwise
# than iconv, which the shared test pins down for the simulated PC (docs/decisions.md).
ctest --test-dir "$BUILD" -j"$(nproc)" --timeout 300 --output-on-failure \
      -E 'CodePage[.]UnconvertibleCharactersBecomeQuestionMarks'
end=$(date +%s)
echo "windows-test.sh: build and prefix $((ready - start)) s, tests under Wine $((end - ready)) s"
