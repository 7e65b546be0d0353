#!/usr/bin/env bash
# The session verbs of pcsim: reboot (RunOnce with the user script and transcript, exit codes),
# restart-request, net through pcsim run.
set -euo pipefail

PCSIM=${VALDORO_PCSIM:?VALDORO_PCSIM must name the pcsim program}
WORK=$(mktemp -d /tmp/valdoro-session.XXXXXX)
trap '[[ -n "${KEEP_WORK:-}" ]] || rm -rf "$WORK"' EXIT
PC=$WORK/pc
C=$PC/drives/C
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
expect_rc() { # expect_rc WANT GOT WHAT
    [[ "$1" == "$2" ]] || fail "$3: exit code $2, expected $1"
}
run_rc() {
    rc=0
    "$@" >"$WORK/out" 2>&1 || rc=$?
}

"$PCSIM" create --profile xp-sp3 "$PC" >/dev/null
RUNONCE='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\RunOnce'

# --- restart-request: none on a fresh PC.
run_rc "$PCSIM" restart-request "$PC"
expect_rc 1 "$rc" "restart-request on a fresh PC"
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
expect_rc 0 "$rc" "reboot: $(cat "$WORK/out")"
[[ "$(cat "$C/Setup/seen.txt")" == "headless|$WORK/script.txt|$WORK/t.jsonl|" ]] ||
    fail "reboot: the program saw $(cat "$C/Setup/seen.txt")"
grep -qF 'RunOnce HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\RunOnce "ValdoroShop Setup": "C:\Setup\Resume.exe" -> exit 0' "$WORK/out" ||
    fail "reboot output: $(cat "$WORK/out")"
[[ "$("$PCSIM" service "$PC" Auto)" == running ]] || fail "reboot: the automatic service is not running"

# Run once: a second reboot starts nothing.
run_rc "$PCSIM" reboot "$PC"
expect_rc 0 "$rc" "second reboot"
[[ $(wc -l <"$C/Setup/seen.txt") == 1 ]] || fail "the RunOnce value ran twice"

# A program that fails, or cannot start, makes reboot exit 1 after running the rest.
printf '#!/bin/sh\nexit 3\n' >"$C/Setup/Fails.exe"
"$PCSIM" reg set "$PC" "$RUNONCE" a --data 'C:\Setup\Missing.exe /q'
"$PCSIM" reg set "$PC" "$RUNONCE" b --data 'C:\Setup\Fails.exe'
"$PCSIM" reg set "$PC" "$RUNONCE" c --data 'C:\Setup\Resume.exe /again'
run_rc "$PCSIM" reboot "$PC"
expect_rc 1 "$rc" "reboot with failing RunOnce programs"
grep -qF '"a": C:\Setup\Missing.exe /q -> cannot start (error 2)' "$WORK/out" || fail "missing: $(cat "$WORK/out")"
grep -qF '"b": C:\Setup\Fails.exe -> exit 3' "$WORK/out" || fail "fails: $(cat "$WORK/out")"
[[ "$(tail -1 "$C/Setup/seen.txt")" == "|||/again" ]] || fail "the last value did not run: $(cat "$C/Setup/seen.txt")"

# --- net through the shell, as the setup starts it.
run_rc "$PCSIM" run "$PC" net user administrator /active:yes
expect_rc 0 "$rc" "net user: $(cat "$WORK/out")"
run_rc "$PCSIM" run "$PC" net stop Auto
expect_rc 0 "$rc" "net stop: $(cat "$WORK/out")"
[[ "$("$PCSIM" service "$PC" Auto)" == stopped ]] || fail "net stop left the service $("$PCSIM" service "$PC" Auto)"

run_rc "$PCSIM" reboot "$WORK/no-pc"
expect_rc 1 "$rc" "reboot of a folder that is no PC"
run_rc "$PCSIM" service "$PC" Auto --start-ms -2
expect_rc 2 "$rc" "a start time below -1"

# --- windows: listed with their buttons, waited on with a limit, closed; a restart ends them.
h=$("$PCSIM" window open "$PC" --title 'POS Security Setup' --button OK --hidden)
"$PCSIM" windows "$PC" >"$WORK/out"
grep -qxF "$h	hidden	#32770	POS Security Setup" "$WORK/out" || fail "windows: $(cat "$WORK/out")"
grep -qE "^  [0-9]+	visible	Button	OK$" "$WORK/out" || fail "windows, the button: $(cat "$WORK/out")"
run_rc "$PCSIM" window wait "$PC" "$h" --timeout-ms 200
expect_rc 1 "$rc" "window wait without an answer"
grep -qx timeout "$WORK/out" || fail "window wait: $(cat "$WORK/out")"
"$PCSIM" window close "$PC" "$h"
[[ -z "$("$PCSIM" windows "$PC")" ]] || fail "the closed window is still listed"
run_rc "$PCSIM" window close "$PC" "$h"
expect_rc 1 "$rc" "closing a window twice"
run_rc "$PCSIM" window wait "$PC" not-a-handle
expect_rc 2 "$rc" "a bad window handle"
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
expect_rc 0 "$rc" "reboot with the batch: $(cat "$WORK/out")"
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
expect_rc 7 "$rc" "uninstall: $(cat "$WORK/out")"
[[ "$(cat "$C/un.txt")" == "/uninstall \"D:\\ValdoroSys\\FoodPOS\\\" Food|$WORK/script.txt" ]] ||
    fail "uninstall: the program saw $(cat "$C/un.txt")"
mkdir -p "$C/Program Files/Old App"
printf '#!/bin/sh\necho "$VALDORO_CMDLINE" >"$VALDORO_PC/drives/C/un.txt"\n' >"$C/Program Files/Old App/un.exe"
"$PCSIM" reg set "$PC" "$UNINSTALL\Old" DisplayName --data 'Old App'
"$PCSIM" reg set "$PC" "$UNINSTALL\Old" UninstallString --data 'C:\Program Files\Old App\un.exe /x'
run_rc "$PCSIM" uninstall "$PC" 'Old App'
expect_rc 0 "$rc" "uninstall with blanks in an unquoted path: $(cat "$WORK/out")"
[[ "$(cat "$C/un.txt")" == "/x" ]] || fail "uninstall, unquoted path: $(cat "$C/un.txt")"
run_rc "$PCSIM" uninstall "$PC" '발도로시스'
expect_rc 1 "$rc" "uninstall of a name no entry shows"

if ((failures > 0)); then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "pcsim session: all passed"
