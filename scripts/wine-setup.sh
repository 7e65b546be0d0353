#!/usr/bin/env bash
# Runs the Windows program under Wine, headless, on a Korean Windows, against the bundled update
# server on loopback serving the sample update tree: a copy of build-win32/x86_64/FoodSetup.exe
# on the prefix's drive C: with its settings beside it, driven by a user script.
#   wine-setup.sh SCRIPT [TRANSCRIPT] [PARAMETERS...]
# The transcript (JSON Lines) goes to TRANSCRIPT, default /tmp/valdoro-wine-transcript.jsonl.
# Needs the simulated PC's build (scripts/build.sh: the update server and the sample tree) and
# the Windows test build with its prefix (scripts/windows-test.sh).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: bash scripts/wine-setup.sh SCRIPT [TRANSCRIPT] [PARAMETERS...]" >&2; exit 2; }
script=$(realpath "$1")
transcript=$(realpath -m "${2:-/tmp/valdoro-wine-transcript.jsonl}")
shift $(($# >= 2 ? 2 : 1))
cd "$(dirname "$0")/.."

SIM=${BUILD_DIR:-build}
BUILD=${WINDOWS_BUILD_DIR:-build-win32}/x86_64
export VALDORO_WINE_PREFIX=$PWD/$BUILD/wineprefix VALDORO_LOCPATH=$PWD/$BUILD/locale
if [ ! -f "$VALDORO_WINE_PREFIX/system.reg" ] || [ ! -f "$BUILD/FoodSetup.exe" ]; then
  echo "wine-setup.sh: no Windows test build with its prefix: run bash scripts/windows-test.sh first" >&2
  exit 2
fi
[ -d "$SIM/update/FTP" ] || { echo "wine-setup.sh: no sample update tree: run bash scripts/build.sh first" >&2; exit 2; }

work=$(mktemp -d /tmp/valdoro-wine-setup.XXXXXX)
folder=$VALDORO_WINE_PREFIX/drive_c/valdoro-setup-$$
server=
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$work" "$folder"' EXIT
"$SIM/tools/update-server/update-server" --root "$SIM/update" --port 0 --port-file "$work/port" --quiet >/dev/null &
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(cat "$work/port")

mkdir -p "$folder"
cp "$BUILD/FoodSetup.exe" "$folder/"
printf '[Setup]\r\nUpdateServerHost=127.0.0.1:%s\r\n' "$port" >"$folder/ValdoroSysSetup.ini"
# Host paths as the Windows program names them: Wine's drive Z: is the host's root.
rc=0
VALDORO_UI=headless VALDORO_SCRIPT="Z:${script//\//\\}" VALDORO_TRANSCRIPT="Z:${transcript//\//\\}" \
  bash scripts/wine-run.sh "$folder/FoodSetup.exe" "$@" || rc=$?
echo "wine-setup.sh: exit code $rc, transcript $transcript (update server on 127.0.0.1:$port)"
exit $rc
