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

if ((failures > 0)); then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "pcsim session: all passed"
