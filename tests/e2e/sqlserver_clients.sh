#!/usr/bin/env bash
# The simulated PC's SQL Server instance, started by its service, reached by clients no one here
# wrote (FreeTDS's tsql, pymssql) and by the platform's own client (pcsim sql --exec): logins,
# each version's @@VERSION, Windows-only mode, a held database, a password and a folder with
# quotes and brackets stored exactly.
set -uo pipefail
PCSIM=${VALDORO_PCSIM:?}
PY=/usr/bin/python3
source "${VALDORO_SOURCE_DIR:-$(dirname "$0")/../..}/tests/e2e/lib.sh"
export FREETDSCONF=/dev/null
pcs=()
at_exit 'for pc in "${pcs[@]}"; do "$PCSIM" service "$pc" MSSQLSERVER --state stopped; done'

SA="Pa'ss]w0rd"
# PC NAME VERSION MODE [profile]: a PC with an instance installed and its service running, in $pc.
make_pc() {
    new_pc "$1" "${4:-xp-sp3}" --drive D:fixed || fail "create $1"
    "$PCSIM" sql "$pc" --install "$2" --mode "$3" --sa-password "$SA" --sysadmin 'POS-PC\Owner' >/dev/null ||
        fail "install $2 on $1"
    pcs+=("$pc")
}
address() { sed -n 's/^loopback_address=//p' "$1/profile.ini"; }
port() { "$PCSIM" sql "$1" | sed -n 's/^address [^,]*, port \([0-9]*\).*/\1/p'; }
tsql_run() { # PC USER PASSWORD SQL
    printf '%s\ngo\nexit\n' "$4" | timeout 20 tsql -H "$(address "$1")" -p "$(port "$1")" -U "$2" -P "$3" 2>&1
}
pymssql_run() { # PC USER PASSWORD SQL
    timeout 20 "$PY" - "$(address "$1")" "$(port "$1")" "$2" "$3" "$4" <<'EOF' 2>&1
import sys, pymssql
host, port, user, password, sql = sys.argv[1:]
try:
    c = pymssql.connect(server=host, port=int(port), user=user, password=password, login_timeout=5, autocommit=True)
    cur = c.cursor()
    cur.execute(sql)
    print(cur.fetchone()[0])
except pymssql.Error as e:
    print("error", e.args[0][0] if isinstance(e.args[0], tuple) else e.args[0])
EOF
}

# Each version answers @@VERSION in its own shape, to all three clients; a wrong password is 18456.
for row in "8.0|Microsoft SQL Server  2000|xp-sp3" "9.0|Microsoft SQL Server 2005|xp-sp3" \
           "10.50|Microsoft SQL Server 2008 R2|7-sp1" "11.0|Microsoft SQL Server 2012|7-sp1-x64"; do
    IFS='|' read -r version shape profile <<<"$row"
    make_pc "v$version" "$version" mixed "$profile"
    expect_in "$version tsql @@VERSION" "$shape" "$(tsql_run "$pc" sa "$SA" 'SELECT @@VERSION')"
    expect_in "$version pymssql @@VERSION" "$shape" "$(pymssql_run "$pc" sa "$SA" 'SELECT @@VERSION')"
    expect_in "$version our client @@VERSION" "$shape" \
        "$("$PCSIM" sql "$pc" --exec 'SELECT @@VERSION' --user sa --password "$SA" 2>&1)"
    expect_in "$version tsql wrong password" "18456" "$(tsql_run "$pc" sa wrong 'SELECT 1')"
    expect_in "$version pymssql wrong password" "error 18456" "$(pymssql_run "$pc" sa wrong 'SELECT 1')"
    expect_in "$version our client wrong password" "Msg 18456" \
        "$("$PCSIM" sql "$pc" --exec 'SELECT 1' --user sa --password wrong 2>&1)"
    expect_not_in "$version error text without the password" "wrong" \
        "$("$PCSIM" sql "$pc" --exec 'SELECT 1' --user sa --password wrong 2>&1)"
done

# Windows-only mode refuses SQL logins; the logged-on user gets in through NTLM.
make_pc winonly 10.50 windows
expect_in "windows-only refuses sa (tsql)" "18456" "$(tsql_run "$pc" sa "$SA" 'SELECT 1')"
expect_in "windows-only refuses sa (pymssql)" "error 18456" "$(pymssql_run "$pc" sa "$SA" 'SELECT 1')"
expect_in "windows login (tsql)" "master" "$(tsql_run "$pc" 'POS-PC\Owner' "$(cat "$pc/logon-secret")" 'SELECT DB_NAME()')"
expect_in "windows login, wrong password (tsql)" "18452" "$(tsql_run "$pc" 'POS-PC\Owner' guess 'SELECT 1')"
expect_in "windows login (our client)" "master" "$("$PCSIM" sql "$pc" --exec 'SELECT DB_NAME()' --windows 2>&1)"

# The setup's statements: a folder and a password with ' and ], stored exactly; a held database
# cannot be detached (3702) until the holder ends.
make_pc deploy 10.50 mixed
folder='D:\O'"'"'Neil\Food\'
"$PCSIM" mkfile "$pc" "${folder}ValdoroSys.mdf" --text data >/dev/null
"$PCSIM" mkfile "$pc" "${folder}ValdoroSys_log.ldf" --text log >/dev/null
q="${folder//\'/\'\'}"
secret="qu'im]bre"
sq="${secret//\'/\'\'}"
statements=(
    "exec sp_attach_db N'ValdoroSys', N'${q}ValdoroSys.mdf', N'${q}ValdoroSys_log.ldf'"
    "exec sp_addlogin N'tolvek', N'$sq', N'ValdoroSys'"
    "use [ValdoroSys]"
)
for s in "${statements[@]}"; do
    out=$("$PCSIM" sql "$pc" --exec "$s" --user sa --password "$SA" 2>&1) || fail "statement: $s: $out"
done
out=$("$PCSIM" sql "$pc" --exec "use [ValdoroSys] exec sp_grantdbaccess N'tolvek'" --user sa --password "$SA" 2>&1) ||
    fail "grant: $out"
shown=$("$PCSIM" sql "$pc")
expect_in "folder stored exactly" "${folder}ValdoroSys.mdf" "$shown"
expect_in "login stored" "tolvek" "$shown"
expect_in "tolvek logs in with the quoted password (tsql)" "ValdoroSys" "$(tsql_run "$pc" tolvek "$secret" 'SELECT DB_NAME()')"
expect_in "tolvek logs in (pymssql)" "ValdoroSys" "$(pymssql_run "$pc" tolvek "$secret" 'SELECT DB_NAME()')"
expect_in "tolvek logs in (our client)" "ValdoroSys" \
    "$("$PCSIM" sql "$pc" --exec 'SELECT DB_NAME()' --user tolvek --password "$secret" 2>&1)"

# Passwords that a connection string or a command line could bend reach the server unchanged,
# from tsql and from our client alike. One that FreeTDS's driver cannot be given ("};") is
# refused by our client with a clear error, never sent altered.
n=0
for secret in 'abc\' 'a\\' 'semi;colon' '{x' '}' 'a}b' '비밀번호' "it's" 'a]b' ' blank '; do
    n=$((n + 1))
    sq="${secret//\'/\'\'}"
    out=$("$PCSIM" sql "$pc" --exec "exec sp_addlogin N'pw$n', N'$sq'" --user sa --password "$SA" 2>&1) ||
        fail "login for [$secret]: $out"
    expect_in "[$secret] logs in (tsql)" "master" "$(tsql_run "$pc" "pw$n" "$secret" 'SELECT DB_NAME()')"
    expect_in "[$secret] logs in (our client)" "master" \
        "$("$PCSIM" sql "$pc" --exec 'SELECT DB_NAME()' --user "pw$n" --password "$secret" 2>&1)"
done
# The same password altered as the driver used to alter it is refused: the check is real.
expect_in "an altered password is refused" "18456" \
    "$("$PCSIM" sql "$pc" --exec 'SELECT DB_NAME()' --user pw4 --password 'semi;colon}' 2>&1)"
out=$("$PCSIM" sql "$pc" --exec 'SELECT 1' --user sa --password 'a};b' 2>&1)
expect_in "a password FreeTDS cannot be given" "cannot be given" "$out"
expect_not_in "no login attempted with it" "18456" "$out"

"$PCSIM" sql "$pc" --hold ValdoroSys --user sa --password "$SA" --seconds 60 >"$WORK/hold.out" 2>&1 &
holder=$!
for _ in $(seq 50); do grep -q holding "$WORK/hold.out" && break; sleep 0.1; done
expect_in "held database" "Msg 3703: Cannot detach the database 'ValdoroSys' because it is currently in use." \
    "$("$PCSIM" sql "$pc" --exec "exec sp_detach_db N'ValdoroSys'" --user sa --password "$SA" 2>&1)"
kill "$holder"; wait "$holder" 2>/dev/null
for _ in $(seq 50); do
    out=$("$PCSIM" sql "$pc" --exec "exec sp_detach_db N'ValdoroSys'" --user sa --password "$SA" 2>&1) && break
    sleep 0.1
done
expect_not_in "detached once released" "3703" "$out"

# The service decides: stopped, nothing listens; a changed port counts from the next start.
"$PCSIM" service "$pc" MSSQLSERVER --state stopped
out=$("$PCSIM" sql "$pc" --exec 'SELECT 1' --user sa --password "$SA" --port 1433 --timeout 1 2>&1)
expect_in "stopped service refuses" "Unable to connect" "$out"
expect_not_in "a refused connection carries no server number" "Msg" "$out"
"$PCSIM" reg set "$pc" 'HKLM\SOFTWARE\Microsoft\Microsoft SQL Server\MSSQL10_50.MSSQLSERVER\MSSQLServer\SuperSocketNetLib\Tcp\IPAll' TcpPort --data 4171 >/dev/null
"$PCSIM" service "$pc" MSSQLSERVER --state running
expect_in "new port after restart" "port 4171 (listening)" "$("$PCSIM" sql "$pc")"

# Names: the PC's own names reach it; another name fails after the time-out without traffic.
for name in POS-PC localhost 127.0.0.1 '(local)' .; do
    expect_in "name $name" "master" \
        "$("$PCSIM" sql "$pc" --server "$name" --exec 'SELECT DB_NAME()' --user sa --password "$SA" 2>&1)"
done
expect_in "unknown name" "does not exist" \
    "$("$PCSIM" sql "$pc" --server 192.168.0.10 --exec 'SELECT 1' --user sa --password "$SA" --timeout 1 2>&1)"

finish
