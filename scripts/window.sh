#!/usr/bin/env bash
# Opens the setup's window on a new simulated Korean Windows XP SP3 PC, served by the bundled
# update server: a full installation can be clicked through by hand. Needs a display (DISPLAY);
# without one, run it under `xvfb-run -a -s "-screen 0 1024x768x24"` with a user script.
#   bash scripts/window.sh [USER-SCRIPT]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
PCSIM=$PWD/$BUILD_DIR/tools/pcsim/pcsim
SERVER=$PWD/$BUILD_DIR/tools/update-server/update-server
export VALDORO_PCSIM=$PCSIM VALDORO_SETUP=$PWD/$BUILD_DIR/ValdoroSysSetup

WORK=$(mktemp -d /tmp/valdoro-window.XXXXXX)
PC=$WORK/pc
cp -r "$BUILD_DIR/update" "$WORK/update"
"$SERVER" --root "$WORK/update" --port 0 --port-file "$WORK/port" --quiet &
SERVER_PID=$!
trap 'kill $SERVER_PID 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$WORK/port" ] && break; sleep 0.05; done

"$PCSIM" create --profile xp-sp3 "$PC" >/dev/null
"$PCSIM" mkfile "$PC" "C:\\Setup\\ValdoroSysSetup.ini" --text "[Setup]
UpdateServerHost=127.0.0.1:$(cat "$WORK/port")
" >/dev/null
"$PCSIM" setup-exe "$PC" "C:\\Setup\\FoodSetup.exe"

args=(--ui window)
[ $# -gt 0 ] && args+=(--script "$1" --transcript "$WORK/transcript.jsonl")
set +e
"$PCSIM" run "${args[@]}" "$PC" "C:\\Setup\\FoodSetup.exe"
CODE=$?
set -e
echo "Exit code $CODE; the simulated PC stays in $PC"
exit $CODE
