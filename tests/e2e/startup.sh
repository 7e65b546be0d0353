#!/usr/bin/env bash
# Start-up paths of the setup on simulated PCs: the three gates, the 64-bit notice, the uninstall
# run, the setup-package parameter and the compatibility values. Message texts are compared
# byte for byte with the JSON transcript.
set -euo pipefail

PCSIM=${VALDORO_PCSIM:?VALDORO_PCSIM must name the pcsim program}
: "${VALDORO_SETUP:?VALDORO_SETUP must name the setup program}"
source "${VALDORO_SOURCE_DIR:-$(dirname "$0")/../..}/tests/e2e/lib.sh"

SETUP='C:\Setup\ValdoroSysSetup.exe'
LAYERS='HKCU\Software\Microsoft\Windows NT\CurrentVersion\AppCompatFlags\Layers'
CAPTION='ValdoroSys Food Setup'

# setup_pc NAME PROFILE [KEY=VALUE...]: a PC with this build's setup at C:\Setup (with its
# settings once the update server runs, and the given ones).
setup_pc() {
    new_pc "$1" "$2"
    "$PCSIM" mkfile "$pc" 'C:\Setup\readme.txt' --text 'setup folder' >/dev/null
    put_setup "$pc" "$SETUP" "${@:3}"
}

# run_setup NAME SCRIPT-TEXT [ARGS...]: runs the setup headless; leaves the exit code in $rc and
# the transcript in $WORK/NAME.jsonl.
run_setup() {
    local name=$1 script=$2
    shift 2
    printf '%s' "$script" >"$WORK/$name.script"
    rc=0
    rc_output="$WORK/$name.out"
    "$PCSIM" run --script "$WORK/$name.script" --transcript "$WORK/$name.jsonl" "$WORK/$name" "$SETUP" "$@" \
        >"$WORK/$name.out" 2>&1 || rc=$?
}

# expect_boxes NAME JSON-LIST: the message boxes of the run, as [kind, caption, text, answer]
# lists, in order and nothing else.
expect_boxes() {
    python3 - "$WORK/$1.jsonl" "$2" "$1" <<'EOF' || fail "$1: message boxes differ"
import json, sys
events = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
boxes = [[e["kind"], e["caption"], e["text"], e["answer"]] for e in events if e["event"] == "messagebox"]
expected = json.loads(sys.argv[2])
if boxes != expected:
    print(f"{sys.argv[3]}: boxes\n  got      {boxes!r}\n  expected {expected!r}", file=sys.stderr)
    sys.exit(1)
EOF
}

# window_events NAME: the window states of the main window, joined ("shown,closed" or "").
window_events() {
    events "$1" window form state | sed -n 's/^SetupMainForm|//p' | paste -sd, -
}

expect_windows() {
    local got
    got=$(window_events "$1")
    [[ "$got" == "$2" ]] || fail "$1: window events '$got', expected '$2'"
}

# ---- Windows gate: XP SP1 ends before the window; XP SP2 and Server 2003 pass ----------------------
setup_pc xpsp1 xp-sp1
run_setup xpsp1 ''
expect_rc 0 xpsp1
expect_boxes xpsp1 '[["error", "'"$CAPTION"'", "이 프로그램은 '"'"'Microsoft Windows XP Service Pack 2'"'"' 이상에서 실행됩니다.", "ok"]]'
expect_windows xpsp1 ''
for profile in xp-sp2 server-2003; do
    setup_pc "$profile" "$profile"
    run_setup "$profile" ''
    expect_rc 0 "$profile"
    expect_boxes "$profile" '[]'
    expect_windows "$profile" 'shown,closed'
done

# ---- Language gate ------------------------------------------------------------------------------
setup_pc english non-korean
run_setup english ''
expect_rc 0 english
expect_boxes english '[["error", "'"$CAPTION"'", "This setup program can only be run in Microsoft Windows KOREAN Version.", "ok"]]'
expect_windows english ''

# ---- VAN-dedicated POS gate -----------------------------------------------------------------------
AUDIO='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Audio'
setup_pc fdv4 xp-sp3
"$PCSIM" reg set "$WORK/fdv4" "$AUDIO" FDV --type dword --data 4 >/dev/null
run_setup fdv4 ''
expect_rc 0 fdv4
expect_boxes fdv4 '[["error", "'"$CAPTION"'", "KICC (한국정보통신) 전용 프로그램이 설치된 POS입니다.\r해당 VAN 전용 설치 프로그램을 실행하여 주십시오.", "ok"]]'
expect_windows fdv4 'shown,closed'

# A marker past the VAN table is still a VAN-dedicated POS.
setup_pc fdv13 xp-sp3
"$PCSIM" reg set "$WORK/fdv13" "$AUDIO" FDV --type dword --data 13 >/dev/null
run_setup fdv13 ''
expect_boxes fdv13 '[["error", "'"$CAPTION"'", "VAN 전용 프로그램이 설치된 POS입니다.\r해당 VAN 전용 설치 프로그램을 실행하여 주십시오.", "ok"]]'

# -1, as this setup writes it: no gate; the window opens and the user closes it.
setup_pc fdvself xp-sp3
"$PCSIM" reg set "$WORK/fdvself" "$AUDIO" FDV --type dword --data 4294967295 >/dev/null
run_setup fdvself ''
expect_rc 0 fdvself
expect_boxes fdvself '[]'
expect_windows fdvself 'shown,closed'

# ---- 64-bit notice: once, then the window ------------------------------------------------------
setup_pc x64 7-sp1-x64
run_setup x64 ''
expect_rc 0 x64
expect_boxes x64 '[["info", "'"$CAPTION"'", "'"$CAPTION"' 프로그램은 Microsoft Windows 64bit 환경에 설치는 되지만 정상적인 실행을 보장하지는 않습니다.", "ok"]]'
expect_windows x64 'shown,closed'

# ---- Uninstall run, the switch in capitals: question, no window ---------------------------------
UNINSTALL_Q='발도로시스 푸드 프로그램을 제거하시겠습니까?'
setup_pc uninstall xp-sp3
run_setup uninstall $'answer yes\n' /UNINSTALL 'C:\Shop' Food
expect_rc 0 uninstall
# The folder does not exist on this PC: the removal says so and removes nothing.
expect_boxes uninstall '[["question", "'"$CAPTION"'", "'"$UNINSTALL_Q"'", "yes"], ["error", "'"$CAPTION"'", "발도로시스 푸드 설치 폴더를 지정하지 않아 설치를 제거할 수 없습니다.", "ok"]]'
expect_windows uninstall ''
run_setup uninstall $'answer no\n' /Uninstall
expect_rc 0 uninstall
expect_boxes uninstall '[["question", "'"$CAPTION"'", "'"$UNINSTALL_Q"'", "no"]]'
expect_windows uninstall ''
# No answer in the script: the run ends with the exit code for an unanswered question.
run_setup uninstall '' /uninstall 'C:\Shop'
expect_rc 3 uninstall

# ---- Compatibility values: Vista and later only; a second one for the setup package ------------
layer_of() { "$PCSIM" reg query "$WORK/$1" "$LAYERS" --value "$2" 2>/dev/null || true; }

setup_pc vista vista-sp2
"$PCSIM" mkfile "$WORK/vista" 'C:\Pkg\FoodSetup.txt' --text 'package' >/dev/null
run_setup vista '' 'C:\Pkg'
expect_rc 0 vista
[[ "$(layer_of vista "$SETUP")" == "WINXPSP2" ]] || fail "vista: no compatibility value for the setup"
[[ "$(layer_of vista 'C:\Pkg\FoodSetup.exe')" == "WINXPSP2" ]] || fail "vista: no compatibility value for the package"

# A parameter that is no existing folder is ignored: only the setup's own value.
setup_pc seven 7-sp1
run_setup seven '' 'C:\NoSuchFolder'
[[ "$(layer_of seven "$SETUP")" == "WINXPSP2" ]] || fail "seven: no compatibility value for the setup"
[[ -z "$(layer_of seven 'C:\NoSuchFolder\FoodSetup.exe')" ]] || fail "seven: value for a missing package folder"

setup_pc xp xp-sp3
"$PCSIM" mkfile "$WORK/xp" 'C:\Pkg\FoodSetup.txt' --text 'package' >/dev/null
run_setup xp '' 'C:\Pkg'
[[ -z "$(layer_of xp "$SETUP")" ]] || fail "xp: compatibility value written on XP"
[[ -z "$(layer_of xp 'C:\Pkg\FoodSetup.exe')" ]] || fail "xp: package compatibility value written on XP"

# ---- A whole run: options, folder, "설치"; completion, the window closes, the source folder goes ----
# The bundled update server serves the sample tree; with no engine ticked the database settings
# dialog asks where the database is, and is closed without values. The password "Sys" is hidden
# where it is a value, and leaves "ValdoroSys" in every caption and message as it is.
start_update_server "${VALDORO_BINARY_DIR:?VALDORO_BINARY_DIR must name the build folder}/update" --quiet
setup_pc install xp-sp3 DatabasePassword=Sys
TEMP_DIR=$("$PCSIM" profile "$WORK/install" | sed -n 's/^temp_folder=//p')
run_setup install $'tick ProgramPosCheckBox\ntype SetupFolderEdit C:\\Shop\nclick SetupButton\nanswer yes\nclick CancelButton\nanswer yes\n'
expect_rc 0 install
expect_boxes install '[["question", "'"$CAPTION"'", "발도로시스 푸드 프로그램이 다음 폴더에 설치되어 있었습니다.\r(C:\\Program Files\\ValdoroSys\\FoodPOS\\)\r\r설치 폴더를 변경하시겠습니까?", "yes"], ["question", "데이터베이스 설정", "데이터베이스 설정을 하지 않고 종료하시겠습니까?\r\r그냥 종료할 경우 기본값(127.0.0.1 - ValdoroSys)으로 설정됩니다.", "yes"], ["info", "'"$CAPTION"'", "발도로시스 푸드 설치가 완료 되었습니다.", "ok"]]'
"$PCSIM" ls "$WORK/install" 'C:\Shop\*' | grep -q 'ValdoroSys.exe$' || fail "install: the POS program was not installed"
expect_windows install 'shown,closed'
"$PCSIM" ls "$WORK/install" 'C:\*' | grep -q '<DIR>  Shop$' || fail "install: the installation folder was not made"
if "$PCSIM" ls "$WORK/install" "$TEMP_DIR\\7ZipSfx.*" 2>/dev/null | grep -qi '7ZipSfx'; then
    fail "install: the source folder is left in $TEMP_DIR"
fi

# ---- A malformed settings file stops the run with one line naming the line ------------------------
setup_pc settings xp-sp3
"$PCSIM" mkfile "$WORK/settings" 'C:\Setup\ValdoroSysSetup.ini' --text $'[Setup]\nUpdateServer=127.0.0.1\n' >/dev/null
run_setup settings ''
[[ "$rc" != 0 ]] || fail "settings: a malformed file was accepted"
grep -q 'ValdoroSysSetup.ini line 2: unknown key UpdateServer' "$WORK/settings.out" ||
    fail "settings: message '$(cat "$WORK/settings.out")'"
# Started from a shortcut nobody reads standard error: the user sees the same line in a box.
expect_boxes settings '[["error", "'"$CAPTION"'", "ValdoroSysSetup.ini line 2: unknown key UpdateServer", "ok"]]'

finish
