#!/usr/bin/env bash
# The session verbs of pcsim: reboot (RunOnce with the user script and transcript, exit codes),
# restart-request, net through pcsim run.
set -euo pipefail

PCSIM=${VALDORO_PCSIM:?VALDORO_PCSIM must name the pcsim program}
source "${VALDORO_SOURCE_DIR:-$(dirname "$0")/../..}/tests/e2e/lib.sh"
PC=$WORK/pc
C=$PC/drives/C

"$PCSIM" create --profile xp-sp3 "$PC" >/dev/null
RUNONCE='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\RunOnce'

# --- restart-request: none on a fresh PC.
run_rc "$PCSIM" restart-request "$PC"
expect_rc 1 "restart-request on a fresh PC"
grep -qx none "$WORK/out" || fail "restart-request: $(cat "$WORK/out")"

# --- reboot: the program RunOnce starts gets the user script and transcript.
mkdir -p "$C/Setup"
cat >"$C/Setup/Resume.exe" <<'EOF'
#!/bin/sh
printf '%s|%s|%s|%s\n' "$VALDORO_UI" "$VALDORO_SCRIPT" "$VALDORO_TRANSCRIPT" "$VALDORO_CMDLINE" \
  >> "$VALDORO_PC/drives/C/Setup/seen.txt"
EOF
printf 'click SetupButton\n' >"$WORK/script.txt"
"$PCSIM" reg set "$PC" "$RUNONCE" 'ValdoroShop Setup' --data '"C:\Setup\Resume.exe"'
"$PCSIM" service "$PC" Auto --add --start-type auto
run_rc "$PCSIM" reboot "$PC" --script "$WORK/script.txt" --transcript "$WORK/t.jsonl"
expect_rc 0 "reboot"
[[ "$(cat "$C/Setup/seen.txt")" == "headless|$WORK/script.txt|$WORK/t.jsonl|" ]] ||
    fail "reboot: the program saw $(cat "$C/Setup/seen.txt")"
grep -qF 'RunOnce HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\RunOnce "ValdoroShop Setup": "C:\Setup\Resume.exe" -> exit 0' "$WORK/out" ||
    fail "reboot output: $(cat "$WORK/out")"
[[ "$("$PCSIM" service "$PC" Auto)" == running ]] || fail "reboot: the automatic service is not running"

# Run once: a second reboot starts nothing.
run_rc "$PCSIM" reboot "$PC"
expect_rc 0 "second reboot"
[[ $(wc -l <"$C/Setup/seen.txt") == 1 ]] || fail "the RunOnce value ran twice"

# A program that fails, or cannot start, makes reboot exit 1 after running the rest.
printf '#!/bin/sh\nexit 3\n' >"$C/Setup/Fails.exe"
"$PCSIM" reg set "$PC" "$RUNONCE" a --data 'C:\Setup\Missing.exe /q'
"$PCSIM" reg set "$PC" "$RUNONCE" b --data 'C:\Setup\Fails.exe'
"$PCSIM" reg set "$PC" "$RUNONCE" c --data 'C:\Setup\Resume.exe /again'
run_rc "$PCSIM" reboot "$PC"
expect_rc 1 "reboot with failing RunOnce programs"
grep -qF '"a": C:\Setup\Missing.exe /q -> cannot start (error 2)' "$WORK/out" || fail "missing: $(cat "$WORK/out")"
grep -qF '"b": C:\Setup\Fails.exe -> exit 3' "$WORK/out" || fail "fails: $(cat "$WORK/out")"
[[ "$(tail -1 "$C/Setup/seen.txt")" == "|||/again" ]] || fail "the last value did not run: $(cat "$C/Setup/seen.txt")"

# --- net through the shell, as the setup starts it.
run_rc "$PCSIM" run "$PC" net user administrator /active:yes
expect_rc 0 "net user"
run_rc "$PCSIM" run "$PC" net stop Auto
expect_rc 0 "net stop"
[[ "$("$PCSIM" service "$PC" Auto)" == stopped ]] || fail "net stop left the service $("$PCSIM" service "$PC" Auto)"

run_rc "$PCSIM" reboot "$WORK/no-pc"
expect_rc 1 "reboot of a folder that is no PC"
run_rc "$PCSIM" service "$PC" Auto --start-ms -2
expect_rc 2 "a start time below -1"

# --- windows: listed with their buttons, waited on with a limit, closed; a restart ends them.
h=$("$PCSIM" window open "$PC" --title 'POS Security Setup' --button OK --hidden)
"$PCSIM" windows "$PC" >"$WORK/out"
grep -qxF "$h	hidden	#32770	POS Security Setup" "$WORK/out" || fail "windows: $(cat "$WORK/out")"
grep -qE "^  [0-9]+	visible	Button	OK$" "$WORK/out" || fail "windows, the button: $(cat "$WORK/out")"
run_rc "$PCSIM" window wait "$PC" "$h" --timeout-ms 200
expect_rc 1 "window wait without an answer"
grep -qx timeout "$WORK/out" || fail "window wait: $(cat "$WORK/out")"
"$PCSIM" window close "$PC" "$h"
[[ -z "$("$PCSIM" windows "$PC")" ]] || fail "the closed window is still listed"
run_rc "$PCSIM" window close "$PC" "$h"
expect_rc 1 "closing a window twice"
run_rc "$PCSIM" window wait "$PC" not-a-handle
expect_rc 2 "a bad window handle"
"$PCSIM" window open "$PC" --class TMainWnd --title TillMainForm >/dev/null
"$PCSIM" reboot "$PC" >/dev/null
[[ -z "$("$PCSIM" windows "$PC")" ]] || fail "a window outlived the restart"

# --- the delayed-deletion batch at logon: code page 949, cmd's percent rules.
mkdir -p "$C/Shop"
echo a >"$C/Shop/50%할인.txt"
echo b >"$C/Shop/50할인.txt"
printf 'del "C:\\Shop\\50%%%%할인.txt"\r\ndel "C:\\WINDOWS\\ValdoroDel.bat"\r\n' | iconv -f UTF-8 -t CP949 \
    >"$C/WINDOWS/ValdoroDel.bat"
"$PCSIM" reg set "$PC" "$RUNONCE" ValdoroDel.bat --data '"C:\WINDOWS\ValdoroDel.bat"'
run_rc "$PCSIM" reboot "$PC"
expect_rc 0 "reboot with the batch"
[[ ! -e "$C/Shop/50%할인.txt" && -e "$C/Shop/50할인.txt" ]] || fail "the batch deleted the wrong file: $(ls "$C/Shop")"
[[ ! -e "$C/WINDOWS/ValdoroDel.bat" ]] || fail "the batch did not delete itself"

# --- uninstall: the entry's UninstallString as Programs and Features runs it.
UNINSTALL='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall'
printf '#!/bin/sh\nprintf "%%s|%%s\\n" "$VALDORO_CMDLINE" "$VALDORO_SCRIPT" >"$VALDORO_PC/drives/C/un.txt"\nexit 7\n' \
    >"$C/WINDOWS/Setup.exe"
"$PCSIM" reg set "$PC" "$UNINSTALL\ValdoroSys" DisplayName --data '발도로시스 푸드'
"$PCSIM" reg set "$PC" "$UNINSTALL\ValdoroSys" UninstallString \
    --data 'C:\WINDOWS\Setup.exe /uninstall "D:\ValdoroSys\FoodPOS\" Food'
run_rc "$PCSIM" uninstall "$PC" '발도로시스 푸드' --script "$WORK/script.txt"
expect_rc 7 "uninstall"
[[ "$(cat "$C/un.txt")" == "/uninstall \"D:\\ValdoroSys\\FoodPOS\\\" Food|$WORK/script.txt" ]] ||
    fail "uninstall: the program saw $(cat "$C/un.txt")"
mkdir -p "$C/Program Files/Old App"
printf '#!/bin/sh\necho "$VALDORO_CMDLINE" >"$VALDORO_PC/drives/C/un.txt"\n' >"$C/Program Files/Old App/un.exe"
"$PCSIM" reg set "$PC" "$UNINSTALL\Old" DisplayName --data 'Old App'
"$PCSIM" reg set "$PC" "$UNINSTALL\Old" UninstallString --data 'C:\Program Files\Old App\un.exe /x'
run_rc "$PCSIM" uninstall "$PC" 'Old App'
expect_rc 0 "uninstall with blanks in an unquoted path"
[[ "$(cat "$C/un.txt")" == "/x" ]] || fail "uninstall, unquoted path: $(cat "$C/un.txt")"
run_rc "$PCSIM" uninstall "$PC" '발도로시스'
expect_rc 1 "uninstall of a name no entry shows"

finish
