#!/usr/bin/env bash
# The main job: a full installation on a simulated Korean Windows XP SP3 PC, served by the
# bundled update server on a free loopback port. Prints the transcript and what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
PCSIM=$PWD/$BUILD_DIR/tools/pcsim/pcsim
SERVER=$PWD/$BUILD_DIR/tools/update-server/update-server
export VALDORO_PCSIM=$PCSIM VALDORO_SETUP=$PWD/$BUILD_DIR/ValdoroSysSetup

WORK=$(mktemp -d /tmp/valdoro-main-job.XXXXXX)
PC=$WORK/pc
SCRIPT=${1:-samples/scripts/full-install.txt}

# The update server: a copy of the sample tree, on any free loopback port.
cp -r "$BUILD_DIR/update" "$WORK/update"
"$SERVER" --root "$WORK/update" --port 0 --port-file "$WORK/port" --quiet &
SERVER_PID=$!
trap 'kill $SERVER_PID 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$WORK/port" ] && break; sleep 0.05; done
PORT=$(cat "$WORK/port")

"$PCSIM" create --profile xp-sp3 "$PC"
"$PCSIM" mkfile "$PC" "C:\\Setup\\ValdoroSysSetup.ini" --text "[Setup]
UpdateServerHost=127.0.0.1:$PORT
"
"$PCSIM" setup-exe "$PC" "C:\\Setup\\FoodSetup.exe"

find "$PC/drives" | sort > "$WORK/files-before"
"$PCSIM" reg export "$PC" HKEY_LOCAL_MACHINE "$WORK/hklm-before.reg"
"$PCSIM" reg export "$PC" HKEY_CURRENT_USER "$WORK/hkcu-before.reg"

set +e
"$PCSIM" run "$PC" --script "$SCRIPT" --transcript "$WORK/transcript.jsonl" "C:\\Setup\\FoodSetup.exe"
CODE=$?
set -e

echo "=== Transcript ($WORK/transcript.jsonl)"
cat "$WORK/transcript.jsonl"
echo "=== Exit code: $CODE"
echo "=== Files added (+) and removed (-) on the PC"
find "$PC/drives" | sort > "$WORK/files-after"
diff "$WORK/files-before" "$WORK/files-after" | sed -n 's|^> '"$PC/drives/"'|+ |p; s|^< '"$PC/drives/"'|- |p' || true
echo "=== Registry changes"
"$PCSIM" reg export "$PC" HKEY_LOCAL_MACHINE "$WORK/hklm-after.reg"
"$PCSIM" reg export "$PC" HKEY_CURRENT_USER "$WORK/hkcu-after.reg"
diff <(iconv -f UTF-16LE -t UTF-8 "$WORK/hklm-before.reg" 2>/dev/null || cat "$WORK/hklm-before.reg") \
     <(iconv -f UTF-16LE -t UTF-8 "$WORK/hklm-after.reg" 2>/dev/null || cat "$WORK/hklm-after.reg") | grep '^[<>]' || true
diff <(iconv -f UTF-16LE -t UTF-8 "$WORK/hkcu-before.reg" 2>/dev/null || cat "$WORK/hkcu-before.reg") \
     <(iconv -f UTF-16LE -t UTF-8 "$WORK/hkcu-after.reg" 2>/dev/null || cat "$WORK/hkcu-after.reg") | grep '^[<>]' || true
echo "=== The simulated PC stays in $PC"
exit $CODE
