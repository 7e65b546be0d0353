#!/usr/bin/env bash
# pcsim reg, service, lock and unlock: what they print, change and exit with.
set -euo pipefail

PCSIM=${VALDORO_PCSIM:?VALDORO_PCSIM must name the pcsim program}
source "${VALDORO_SOURCE_DIR:-$(dirname "$0")/../..}/tests/e2e/lib.sh"
PC=$WORK/pc
expect() { # expect WANT-RC WHAT CMD...
    local want=$1 what=$2
    shift 2
    run_rc "$@"
    expect_rc "$want" "$what"
}

"$PCSIM" create --profile 7-sp1-x64 "$PC" >/dev/null
KEY='HKLM\SOFTWARE\ValdoroSys\ValdoroDine'

# --- set and query, every type; names in any letter case.
expect 0 "set sz" "$PCSIM" reg set "$PC" "$KEY" path --data 'C:\ValdoroSys\'
expect 0 "set dword" "$PCSIM" reg set "$PC" "$KEY" FDV --type dword --data -1
expect 0 "set multi" "$PCSIM" reg set "$PC" "$KEY" list --type multi_sz --data 하나 --data two
expect 0 "set default" "$PCSIM" reg set "$PC" "$KEY" '' --type expand_sz --data '%SystemRoot%'
expect 0 "query path" "$PCSIM" reg query "$PC" 'hklm\software\valdorosys\valdorodine' --value PATH
expect_printed 'C:\ValdoroSys\' "query path"
expect 0 "query dword" "$PCSIM" reg query "$PC" "$KEY" --value fdv
expect_printed 4294967295 "query dword"
expect 0 "query multi" "$PCSIM" reg query "$PC" "$KEY" --value list
expect_printed $'하나\ntwo' "query multi"
expect 0 "query default" "$PCSIM" reg query "$PC" "$KEY" --value ''
expect_printed '%SystemRoot%' "query default"
expect 0 "query key" "$PCSIM" reg query "$PC" 'HKLM\SOFTWARE\ValdoroSys'
grep -qx 'HKEY_LOCAL_MACHINE\\SOFTWARE\\ValdoroSys\\ValdoroDine' "$WORK/out" || fail "query key lists no subkey"

# --- export, delete, import: the same data comes back.
expect 0 "export" "$PCSIM" reg export "$PC" 'HKLM\SOFTWARE\ValdoroSys' "$WORK/out.reg"
[[ "$(head -c 2 "$WORK/out.reg" | od -An -tx1 | tr -d ' ')" == fffe ]] || fail "export has no UTF-16LE BOM"
expect 0 "delete key" "$PCSIM" reg delete "$PC" 'HKLM\SOFTWARE\ValdoroSys'
expect 1 "query deleted key" "$PCSIM" reg query "$PC" "$KEY"
expect 0 "import" "$PCSIM" reg import "$PC" "$WORK/out.reg"
expect 0 "query after import" "$PCSIM" reg query "$PC" "$KEY" --value list
expect_printed $'하나\ntwo' "query after import"
expect 0 "delete value" "$PCSIM" reg delete "$PC" "$KEY" --value FDV
expect 1 "query deleted value" "$PCSIM" reg query "$PC" "$KEY" --value FDV
expect 1 "delete missing value" "$PCSIM" reg delete "$PC" "$KEY" --value FDV

# --- a malformed file names its line and changes nothing.
printf 'REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Half]\r\n"x"=oops\r\n' >"$WORK/bad.reg"
expect 1 "malformed import" "$PCSIM" reg import "$PC" "$WORK/bad.reg"
grep -q 'line 3' "$WORK/out" || fail "malformed import does not name line 3: $(cat "$WORK/out")"
expect 1 "half import" "$PCSIM" reg query "$PC" 'HKLM\SOFTWARE\Half'
expect 1 "missing host file" "$PCSIM" reg import "$PC" "$WORK/none.reg"
expect 1 "a folder as the .reg file" "$PCSIM" reg import "$PC" "$WORK"
grep -q "cannot read $WORK: it is a folder" "$WORK/out" || fail "a folder as the .reg file: $(cat "$WORK/out")"

# --- bad arguments exit with 2, a missing PC folder with 1.
expect 2 "unknown root" "$PCSIM" reg query "$PC" 'HKEY_NOWHERE\X'
expect 2 "bad dword" "$PCSIM" reg set "$PC" "$KEY" n --type dword --data 12abc
expect 2 "bad type" "$PCSIM" reg set "$PC" "$KEY" n --type qword --data 1
expect 1 "no PC" "$PCSIM" reg query "$WORK/nowhere" "$KEY"

# --- services.
expect 0 "add service" "$PCSIM" service "$PC" MSSQLSERVER --add --display-name 'SQL Server (MSSQLSERVER)' \
    --start-type auto --state running
expect 0 "show service" "$PCSIM" service "$PC" mssqlserver
expect_printed running "show service"
expect 0 "list services" "$PCSIM" service "$PC"
grep -q $'^MSSQLSERVER\trunning\tauto\tSQL Server (MSSQLSERVER)$' "$WORK/out" || fail "list: $(cat "$WORK/out")"
expect 0 "endless pending" "$PCSIM" service "$PC" MSSQLSERVER --state stop-pending
expect 0 "show pending" "$PCSIM" service "$PC" MSSQLSERVER
expect_printed stop-pending "show pending"
expect 0 "timed pending" "$PCSIM" service "$PC" MSSQLSERVER --state start-pending --pending-ms 1 --target running
for _ in $(seq 100); do
    run_rc "$PCSIM" service "$PC" MSSQLSERVER
    [[ "$(cat "$WORK/out")" == running ]] && break
    sleep 0.1
done
expect_printed running "timed pending ends"
expect 2 "pending without target" "$PCSIM" service "$PC" MSSQLSERVER --state start-pending --pending-ms 5
expect 2 "bad state" "$PCSIM" service "$PC" MSSQLSERVER --state paused
expect 0 "remove service" "$PCSIM" service "$PC" MSSQLSERVER --remove
expect 1 "removed service" "$PCSIM" service "$PC" MSSQLSERVER

# --- locks.
mkdir -p "$PC/drives/C/ValdoroSys"
touch "$PC/drives/C/ValdoroSys/Pos.exe"
expect 0 "lock" "$PCSIM" lock "$PC" 'c:\valdorosys\POS.EXE' --holder Pos.exe
expect 0 "unlock" "$PCSIM" unlock "$PC" 'C:\ValdoroSys\Pos.exe'
expect 1 "lock missing file" "$PCSIM" lock "$PC" 'C:\Nowhere\Pos.exe'

# --- a corrupt state store is refused with exit code 1 and says so.
head -c 4096 /dev/urandom >"$PC/state.db"
rm -f "$PC/state.db-wal" "$PC/state.db-shm"
expect 1 "corrupt store" "$PCSIM" reg query "$PC" "$KEY"
grep -q corrupt "$WORK/out" || fail "corrupt store: $(cat "$WORK/out")"

finish
