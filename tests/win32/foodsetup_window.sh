#!/usr/bin/env bash
# FoodSetup.exe under Wine with no front end named: its own window opens, a user script drives
# it (the start notice, a dump, a screenshot, the folder browser), and a folder the PC does not
# have ends the run as a script error (exit code 4) with the transcript saying why.
#   foodsetup_window.sh WINE-TEST-RUN FOODSETUP.EXE
set -euo pipefail
RUN=$1
EXE=$2
if [ -z "${DISPLAY:-}" ]; then
  echo "SKIP: no display for Wine's windows"
  exit 0
fi
WORK=$(mktemp -d /tmp/valdoro-foodsetup-window.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
windows() { printf 'Z:%s' "${1//\//\\}"; }
cp "$EXE" "$WORK/FoodSetup.exe"
printf 'dump\nscreenshot %s\ntick ProgramPosCheckBox\nclick SetupFolderButton\nbrowse C:\\no such folder\n' \
  "$(windows "$WORK/main.png")" >"$WORK/script.txt"
rc=0
(cd "$WORK" && env -u VALDORO_UI VALDORO_SCRIPT="$(windows "$WORK/script.txt")" \
   VALDORO_TRANSCRIPT="$(windows "$WORK/transcript.jsonl")" "$RUN" FoodSetup.exe) || rc=$?
if [ "$rc" != 4 ]; then
  echo "FAIL: exit code $rc, expected 4 (the missing folder)"
  cat "$WORK/transcript.jsonl" 2>/dev/null | cut -c1-300
  exit 1
fi
python3 - "$WORK/transcript.jsonl" "$WORK/main.png" <<'PY'
import json, struct, sys
events = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
kinds = [e["event"] for e in events]
shown = next(e for e in events if e["event"] == "window")
assert shown == {"event": "window", "form": "SetupMainForm", "caption": "ValdoroSys Food Setup", "state": "shown"}, shown
assert "state" in kinds, kinds
error = next(e for e in events if e["event"] == "script-error")
assert error["line"] == 5 and "no folder" in error["message"], error
assert events[-1] == {"event": "exit", "code": 4}, events[-1]
png = open(sys.argv[2], "rb").read()
assert png[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
assert struct.unpack(">II", png[16:24]) == (614, 412), struct.unpack(">II", png[16:24])
PY
echo "PASS: FoodSetup.exe opened its window and followed the script"
