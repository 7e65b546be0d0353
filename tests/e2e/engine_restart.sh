#!/usr/bin/env bash
# A fresh Windows XP SP3 with SQL Server 2008 R2 Express: .NET 3.5 SP1, Windows Installer 4.5 and
# PowerShell from the bundled update server, the restart message, `pcsim reboot`, the resumed
# run without a click, the engine with its port 4171, the service running, and FreeTDS's tsql
# reaching the instance at the PC's address. Then Windows 7 SP1 x64 with the 2012 package as
# "Administrator" (exact parameters, password never shown) and as "pos".
set -euo pipefail

source "${VALDORO_SOURCE_DIR:-$(dirname "$0")/../..}/tests/e2e/lib.sh"
use_setup_programs
# The engines' servers end with the test.
stop_engines_at_exit

SETUP='C:\Setup\FoodSetup.exe'
PASSWORD='Quimbre-e2e 9'
start_update_server "$BUILD/update" --quiet

# shop_pc NAME PROFILE [create options]: a PC with the setup and its settings at C:\Setup.
shop_pc() {
    new_pc "$@"
    put_setup "$pc" "$SETUP" "DatabasePassword=$PASSWORD" ServiceWaitTimeoutMs=20000
}

# ---- Windows XP SP3, edition 1: prerequisites, restart, resumed run, engine ------------------------
shop_pc xp xp-sp3 --computer-name POS01
printf '%s\n' 'tick SQLEngineCheckBox' 'select SQLEngineComboBox 1' 'untick SQLDBFileCheckBox' 'click SetupButton' \
    'answer ok' 'answer ok' >"$WORK/first.script"
rc=0
"$PCSIM" run "$WORK/xp" --script "$WORK/first.script" --transcript "$WORK/first.jsonl" "$SETUP" >"$WORK/first.out" 2>&1 || rc=$?
expect_eq "first run exit code" "$rc" 0
expect_eq "first run programs" "$(events first run file parameters)" \
"dotnetfx35.exe|/passive /norestart /lang:KOR
NDP35SP1-KB958484-x86.exe|/passive /norestart
WindowsXP-KB942288-v3-x86.exe|/quiet /norestart
WindowsXP-KB926140-v5-x86-KOR.exe|/quiet /norestart"
expect_eq "first run messages" "$(events first messagebox kind text)" \
"info|'Microsoft SQL Server 2008 R2 Express Edition' 설치에 필요한\\r'Microsoft Windows PowerShell'을 설치하는 도중 시스템이 재부팅됩니다.\\r재부팅 후 설치 프로그램이 자동으로 실행되지 않으면 다시 실행하십시오.
info|지금 'Microsoft Windows'를 재시작 해야합니다.\\r열려있는 모든 프로그램을 닫고 '확인'을 눌러 주십시오."
expect_eq "stored options" "$("$PCSIM" reg query "$WORK/xp" 'HKLM\SOFTWARE\ValdoroSys\ValdoroDine' --value SetupOption)" "000   110"
expect_eq "start-once entry" \
    "$("$PCSIM" reg query "$WORK/xp" 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\RunOnce' --value 'ValdoroShop Setup')" \
    "\"$SETUP\""

# The restart: Windows starts the setup once at the next logon, and it goes on by itself.
printf '%s\n' 'answer ok' >"$WORK/resumed.script"
rc=0
"$PCSIM" reboot "$WORK/xp" --script "$WORK/resumed.script" --transcript "$WORK/resumed.jsonl" >"$WORK/reboot.out" 2>&1 || rc=$?
expect_eq "reboot exit code" "$rc" 0
grep -q '"ValdoroShop Setup": "C:\\Setup\\FoodSetup.exe" -> exit 0' "$WORK/reboot.out" ||
    fail "reboot: the setup did not run once: $(cat "$WORK/reboot.out")"
expect_eq "resumed run actions" "$(events resumed action action)" "answer ok"
expect_eq "resumed run programs" "$(events resumed run file parameters)" \
"SQLEXPRWT_x86_KOR.exe|/QUIETSIMPLE /IACCEPTSQLSERVERLICENSETERMS /ACTION=Install /FEATURES=SQL,IS,Tools /INSTANCEID=MSSQLSERVER /INSTANCENAME=MSSQLSERVER /SAPWD=\"********\" /SECURITYMODE=\"SQL\" /SQLCOLLATION=\"Korean_Wansung_CI_AS\" /SQLSVCACCOUNT=\"NT AUTHORITY\\SYSTEM\" /ISSVCACCOUNT=\"NT AUTHORITY\\NetworkService\" /SQLSYSADMINACCOUNTS=\"POS01\\Owner\" /TCPENABLED=1 
net|stop MSSQLSERVER
net|start MSSQLSERVER
netsh|firewall add portopening TCP 4171 \"Microsoft SQL Server 2008 R2 Express Edition\""
expect_eq "resumed run messages" "$(events resumed messagebox text)" "발도로시스 푸드 설치가 완료 되었습니다."
if grep -q "Quimbre-e2e" "$WORK"/*.jsonl "$WORK"/*.out; then fail "the password shows in a transcript or output"; fi
"$PCSIM" reg query "$WORK/xp" 'HKLM\SOFTWARE\ValdoroSys\ValdoroDine' --value SetupOption >/dev/null 2>&1 &&
    fail "the stored options were not removed"

expect_eq "port row (instance)" "$("$PCSIM" reg query "$WORK/xp" \
    'HKLM\SOFTWARE\Microsoft\Microsoft SQL Server\MSSQL10_50.MSSQLSERVER\MSSQLServer\SuperSocketNetLib\Tcp\IPAll' --value TcpPort)" 4171
expect_eq "port row (client)" "$("$PCSIM" reg query "$WORK/xp" \
    'HKLM\SOFTWARE\Microsoft\MSSQLServer\MSSQLServer\SuperSocketNetLib\Tcp' --value TcpPort)" 4171
expect_eq "protocol row" "$("$PCSIM" reg query "$WORK/xp" \
    'HKLM\SOFTWARE\Microsoft\MSSQLServer\MSSQLServer\SuperSocketNetLib' --value ProtocolList)" tcp
expect_eq "service" "$("$PCSIM" service "$WORK/xp" MSSQLSERVER)" running

# A client no one here wrote reaches the instance at the PC's address and the new port.
ADDRESS=$("$PCSIM" profile "$WORK/xp" | sed -n 's/^loopback_address=//p')
out=$(printf 'SELECT SERVERPROPERTY('"'"'Collation'"'"')\ngo\nquit\n' |
    env TDSVER=7.3 FREETDSCONF=/dev/null tsql -H "$ADDRESS" -p 4171 -U sa -P "$PASSWORD" 2>&1) || true
grep -q 'Korean_Wansung_CI_AS' <<<"$out" || fail "tsql at $ADDRESS,4171: $out"

# Another restart: the server that ran before goes down with Windows and a new one serves, and
# it is still there a while later (the old one must not stand in for it and then end).
"$PCSIM" reboot "$WORK/xp" >/dev/null 2>&1 || fail "second reboot"
sleep 2
out=$(printf 'SELECT 1\ngo\nquit\n' | env TDSVER=7.3 FREETDSCONF=/dev/null tsql -H "$ADDRESS" -p 4171 -U sa -P "$PASSWORD" 2>&1) || true
grep -Eq '^[[:space:]]*1[[:space:]]*$' <<<"$out" || fail "tsql after the second restart: $out"

# ---- Windows 7 SP1 x64, edition 0 --------------------------------------------------------------
shop_pc w7 7-sp1-x64 --computer-name POS01 --user-name Administrator
printf '%s\n' 'answer ok' 'tick SQLEngineCheckBox' 'select SQLEngineComboBox 0' 'untick SQLDBFileCheckBox' \
    'click SetupButton' 'answer ok' >"$WORK/w7.script"
rc=0
"$PCSIM" run "$WORK/w7" --script "$WORK/w7.script" --transcript "$WORK/w7.jsonl" "$SETUP" >"$WORK/w7.out" 2>&1 || rc=$?
expect_eq "w7 exit code" "$rc" 0
expect_eq "w7 engine package" "$(events w7 run file parameters | head -1)" \
"SQLEXPRWT2012_x64_KOR.exe|/QUIETSIMPLE /IACCEPTSQLSERVERLICENSETERMS /ACTION=Install /FEATURES=SQL,IS,Tools /INSTANCEID=MSSQLSERVER /INSTANCENAME=MSSQLSERVER /SAPWD=\"********\" /SECURITYMODE=\"SQL\" /SQLCOLLATION=\"Korean_Wansung_CI_AS\" /SQLSVCACCOUNT=\"NT AUTHORITY\\SYSTEM\" /ISSVCACCOUNT=\"NT AUTHORITY\\NetworkService\" /SQLSYSADMINACCOUNTS=\"POS01\\Administrator\" /TCPENABLED=1 "
expect_eq "w7 port row, 64-bit view" "$("$PCSIM" reg query "$WORK/w7" \
    'HKLM\SOFTWARE\Microsoft\Microsoft SQL Server\MSSQL11.MSSQLSERVER\MSSQLServer\SuperSocketNetLib\Tcp\IPAll' --value TcpPort)" 4171
W7ADDRESS=$("$PCSIM" profile "$WORK/w7" | sed -n 's/^loopback_address=//p')
out=$(printf 'SELECT 1\ngo\nquit\n' | env TDSVER=7.4 FREETDSCONF=/dev/null tsql -H "$W7ADDRESS" -p 4171 -U sa -P "$PASSWORD" 2>&1) || true
grep -Eq '^[[:space:]]*1[[:space:]]*$' <<<"$out" || fail "w7 tsql at $W7ADDRESS,4171: $out"

shop_pc pos 7-sp1-x64 --computer-name POS01 --user-name pos
printf '%s\n' 'answer ok' 'tick SQLEngineCheckBox' 'select SQLEngineComboBox 0' 'untick SQLDBFileCheckBox' \
    'click SetupButton' 'answer ok' >"$WORK/pos.script"
rc=0
"$PCSIM" run "$WORK/pos" --script "$WORK/pos.script" --transcript "$WORK/pos.jsonl" "$SETUP" >"$WORK/pos.out" 2>&1 || rc=$?
expect_eq "pos runs" "$(events pos run file parameters)" "net|user administrator /active:yes"
expect_eq "pos messages" "$(events pos messagebox text | tail -1)" \
    "Windows Vista, Windows 7 이상에서는 'Administrator'로 로그인해야\\rMicrosoft SQL Server를 설치할 수 있습니다.\\r재부팅 후 로그인 시 'Administrator'를 선택해 주십시오."

finish
