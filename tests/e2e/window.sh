#!/usr/bin/env bash
# The window front end from the command line: `pcsim run --ui window` and VALDORO_UI=window open
# the setup's window on a virtual display, a user script drives it and takes a screenshot; without
# a script a person's click ends it; with no display the setup does not start.
set -euo pipefail

PCSIM=${VALDORO_PCSIM:?VALDORO_PCSIM must name the pcsim program}
: "${VALDORO_SETUP:?VALDORO_SETUP must name the setup program}"
source "${VALDORO_SOURCE_DIR:-$(dirname "$0")/../..}/tests/e2e/lib.sh"
XVFB_PID=
at_exit '[[ -n "$XVFB_PID" ]] && kill "$XVFB_PID"'
SETUP='C:\Setup\ValdoroSysSetup.exe'

new_pc pc xp-sp3
put_setup "$pc" "$SETUP"

# ---- No display: one line, exit code 4 ---------------------------------------------------------------
rc=0
env -u DISPLAY "$PCSIM" run --ui window "$WORK/pc" "$SETUP" >"$WORK/nodisplay.out" 2>&1 || rc=$?
if grep -q "not part of this build" "$WORK/nodisplay.out"; then
    echo "SKIP: the window front end is not part of this build"
    exit 0
fi
[[ $rc == 4 ]] || fail "no display: exit code $rc, expected 4"
grep -q "cannot open the display" "$WORK/nodisplay.out" || fail "no display: $(cat "$WORK/nodisplay.out")"

if ! command -v Xvfb >/dev/null; then
    echo "SKIP: no Xvfb"
    finish
fi
exec 3< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ XVFB_PID <&3
read -r number <&3 || true
[[ -n "$number" ]] || { fail "Xvfb did not start"; finish; }
export DISPLAY=":$number"

# ---- --ui window and VALDORO_UI=window ------------------------------------------------------------------
for how in option variable; do
    printf 'screenshot %s\ntick ProgramPosCheckBox\ndump\n' "$WORK/$how.png" >"$WORK/$how.txt"
    rc=0
    if [[ $how == option ]]; then
        "$PCSIM" run --ui window --script "$WORK/$how.txt" --transcript "$WORK/$how.jsonl" "$WORK/pc" "$SETUP" \
            >"$WORK/$how.out" 2>&1 || rc=$?
    else
        VALDORO_UI=window "$PCSIM" run --script "$WORK/$how.txt" --transcript "$WORK/$how.jsonl" "$WORK/pc" \
            "$SETUP" >"$WORK/$how.out" 2>&1 || rc=$?
    fi
    [[ $rc == 0 ]] || fail "$how: exit code $rc ($(cat "$WORK/$how.out"))"
    python3 - "$WORK/$how.png" "$WORK/$how.jsonl" <<'PY' || fail "$how: screenshot or transcript"
import json, struct, sys
png = open(sys.argv[1], "rb").read()
assert png[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
width, height = struct.unpack(">II", png[16:24])
assert (width, height) == (614, 412), (width, height)
events = [json.loads(line) for line in open(sys.argv[2], encoding="utf-8")]
assert events[0] == {"event": "window", "form": "SetupMainForm", "caption": "ValdoroSys Food Setup", "state": "shown"}, events[0]
state = next(e for e in events if e["event"] == "state")
box = next(c for c in state["forms"][0]["controls"] if c["name"] == "ProgramPosCheckBox")
assert box["checked"] is True, box
assert events[-1] == {"event": "exit", "code": 0}, events[-1]
PY
done

# ---- The database settings dialog by keys, in a POS installation ----------------------------------------
# The same keys as headless: Down moves from the server box to the database box, "2" is typed
# there, Enter presses "확인"; no server answers on this PC, and the values are applied anyway.
start_update_server "${VALDORO_BINARY_DIR:?VALDORO_BINARY_DIR must name the build folder}/update" --quiet
new_pc db xp-sp3
put_setup "$pc" "$SETUP"
printf '%s\n' 'tick ProgramPosCheckBox' 'type SetupFolderEdit C:\Shop' 'click SetupButton' 'answer yes' \
    'key Down' 'key 2' "screenshot $WORK/dialog.png" 'key Enter' 'answer yes' >"$WORK/db.txt"
rc=0
"$PCSIM" run --ui window --script "$WORK/db.txt" --transcript "$WORK/db.jsonl" "$WORK/db" "$SETUP" \
    >"$WORK/db.out" 2>&1 || rc=$?
[[ $rc == 0 ]] || fail "dialog: exit code $rc ($(cat "$WORK/db.out"))"
config=$(iconv -f CP949 -t UTF-8 "$WORK/db/drives/C/Shop/Config.ini" 2>/dev/null | tr -d '\r' || true)
grep -qx 'DB_IP=127.0.0.1' <<<"$config" || fail "dialog: DB_IP in Config.ini: $config"
grep -qx 'DB_NAME=ValdoroSys2' <<<"$config" || fail "dialog: DB_NAME in Config.ini: $config"
python3 - "$WORK/db.jsonl" <<'PY' || fail "dialog: message boxes"
import json, sys
events = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
texts = [e["text"] for e in events if e["event"] == "messagebox" and e["caption"] == "데이터베이스 설정"]
assert texts == ["입력한 데이터베이스 서버로 접속할 수 없습니다.\r입력한 값을 그냥 적용하시겠습니까?"], texts
assert events[-1] == {"event": "exit", "code": 0}, events[-1]
PY

# ---- A person: no script; a click from outside the program on "닫기" ends it ---------------------------
timeout 60 "$PCSIM" run --ui window "$WORK/pc" "$SETUP" >"$WORK/person.out" 2>&1 &
setup_pid=$!
python3 "$(dirname "$0")/xclick.py" "ValdoroSys Food Setup" 551 384 || fail "person: no window to click"
rc=0
wait "$setup_pid" || rc=$?
[[ $rc == 0 ]] || fail "person: exit code $rc after the click on the close button ($(cat "$WORK/person.out"))"

finish
