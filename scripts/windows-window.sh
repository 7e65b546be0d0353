#!/usr/bin/env bash
# Opens the Windows program's window under Wine on a Korean Windows, served by the bundled update
# server: a whole installation can be clicked through by hand. Needs a display (DISPLAY); without
# one, give a user script and run it under `xvfb-run -a -s "-screen 0 1024x768x24"`.
#   bash scripts/windows-window.sh [USER-SCRIPT]
# The program, its settings file and the transcript stay in a new folder under /tmp. Wine's
# prefix for it is its own (build-win32/x86_64/wineprefix-window), so that a test run's server
# and display are never shared with it.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
install_missing_without_recommends wine wine64 locales
BUILD_DIR=${BUILD_DIR:-build}
bash scripts/build.sh >/dev/null
bash scripts/windows-build.sh >/dev/null

if [ -z "${DISPLAY:-}" ]; then
  echo "windows-window.sh: no display (DISPLAY); run it under xvfb-run with a user script" >&2
  exit 4
fi
OUT=${WINDOWS_BUILD_DIR:-build-win32}
BUILD=$PWD/$OUT/x86_64
export WINEPREFIX=$BUILD/wineprefix-window WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export VALDORO_WINE_PREFIX=$WINEPREFIX VALDORO_LOCPATH=$BUILD/locale
if [ ! -f "$VALDORO_LOCPATH/ko_KR.UTF-8/LC_CTYPE" ]; then
  mkdir -p "$VALDORO_LOCPATH"
  localedef -i ko_KR -f UTF-8 "$VALDORO_LOCPATH/ko_KR.UTF-8"
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  LOCPATH=$VALDORO_LOCPATH LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8 wineboot -i >/dev/null 2>&1
  wineserver -w
fi

WORK=$(mktemp -d /tmp/valdoro-windows-window.XXXXXX)
cp -r "$BUILD_DIR/update" "$WORK/update"
"$BUILD_DIR/tools/update-server/update-server" --root "$WORK/update" --port 0 --port-file "$WORK/port" --quiet &
SERVER_PID=$!
trap 'kill $SERVER_PID 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$WORK/port" ] && break; sleep 0.05; done

# The program reads its settings file beside itself.
cp "$BUILD/FoodSetup.exe" "$WORK/FoodSetup.exe"
printf '[Setup]\r\nUpdateServerHost=127.0.0.1:%s\r\n' "$(cat "$WORK/port")" >"$WORK/ValdoroSysSetup.ini"

if [ $# -gt 0 ]; then
  # Host paths as the program sees them: drive Z: is the host's root.
  script=$(realpath "$1")
  export VALDORO_SCRIPT="Z:${script//\//\\}" VALDORO_TRANSCRIPT="Z:${WORK//\//\\}\\transcript.jsonl"
fi
ROOT=$PWD
set +e
(cd "$WORK" && bash "$ROOT/scripts/wine-run.sh" FoodSetup.exe)
CODE=$?
set -e
echo "Exit code $CODE; the program and its transcript stay in $WORK"
exit $CODE
