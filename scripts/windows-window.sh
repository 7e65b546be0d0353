#!/usr/bin/env bash
# Opens the Windows program's window under Wine on a Korean Windows, served by the bundled update
# server: a whole installation can be clicked through by hand. Needs a display (DISPLAY); without
# one, give a user script and run it under `xvfb-run -a -s "-screen 0 1024x768x24"`.
#   bash scripts/windows-window.sh [USER-SCRIPT]
# Each run is a new PC: a fresh Korean Windows XP x64 prefix in a new folder under /tmp, served
# the Windows update tree (every installer a Windows stand-in), as `main-job.sh --windows` has
# it; the prefix and the transcript stay there.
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
BUILD_DIR=$(cd "$BUILD_DIR" && pwd)
WIN_DIR=$(cd "${WINDOWS_BUILD_DIR:-build-win32}/x86_64" && pwd)
# A new PC each time, as the main job under Wine has it: a fresh Korean Windows XP x64 prefix in
# the work folder, the Windows update tree (every installer a Windows stand-in) on loopback.
WORK=$(mktemp -d /tmp/valdoro-windows-window.XXXXXX)
source scripts/wine-install-env.sh
SERVER_PID=
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null
  wine_ net stop MSSQLSERVER >/dev/null 2>&1 || true
  wineserver -k >/dev/null 2>&1 || true
}
trap cleanup EXIT
new_prefix
serve_windows_tree

# The program reads its settings file beside itself.
C=$WINEPREFIX/drive_c
mkdir -p "$C/Setup"
cp "$WIN_DIR/FoodSetup.exe" "$C/Setup/FoodSetup.exe"
printf '[Setup]\r\nUpdateServerHost=127.0.0.1:%s\r\nServiceWaitTimeoutMs=20000\r\n' "$PORT" >"$C/Setup/ValdoroSysSetup.ini"

if [ $# -gt 0 ]; then
  # Host paths as the program sees them: drive Z: is the host's root.
  script=$(realpath "$1")
  export VALDORO_SCRIPT="Z:${script//\//\\}" VALDORO_TRANSCRIPT="Z:${WORK//\//\\}\\transcript.jsonl"
fi
set +e
wine_ 'C:\Setup\FoodSetup.exe'
CODE=$?
set -e
# The restart the setup asks for is Wine's own: its ExitWindowsEx runs RunOnce through wineboot,
# and the setup goes on in its window by itself (from wherever RunOnce names it). Wait until no
# setup runs in this prefix and RunOnce is empty; a RunOnce that nothing ran gets `wineboot -r`
# once, as the restart; then the server may go.
runonce='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\RunOnce'
setup_running() {
  local p
  for p in $(pgrep -f 'FoodSetup[.]exe'); do
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}
rebooted= idle=0
while :; do
  if setup_running; then
    idle=0
  elif wine_ reg query "$runonce" /reg:32 2>/dev/null | grep -q REG_; then
    idle=$((idle + 1))
    if [ "$idle" -ge 5 ] && [ -z "$rebooted" ]; then
      "${korean[@]}" wineboot -r >/dev/null 2>&1 || true
      rebooted=1
    fi
  elif [ "$idle" -ge 2 ]; then
    break
  else
    idle=$((idle + 1))
  fi
  sleep 2
done
echo "Exit code $CODE; the prefix and the transcript stay in $WORK"
exit $CODE
