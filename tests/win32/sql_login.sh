#!/usr/bin/env bash
# The Windows program's SQL client logs in to a simulated PC's instance: the host's pcsim
# installs and starts the instance, the host's FreeTDS driver is registered as "SQL Server" for
# the driver manager under Wine (Wine's odbc32 hands ODBC to the host's unixODBC), and the test
# program runs under Wine with the instance's address in its environment.
#   sql_login.sh PCSIM WINE_RUN SQL_TEST.exe
set -euo pipefail
PCSIM=$1 RUN=$2 EXE=$3
[[ -x "$PCSIM" ]] || { echo "sql_login.sh: no host pcsim at $PCSIM (build the simulated PC first: scripts/build.sh)"; exit 1; }
work=$(mktemp -d)
pc=$work/pc
trap '"$PCSIM" service "$pc" MSSQLSERVER --state stopped >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

SA="Pa'ss]w0rd"
"$PCSIM" create --profile 7-sp1 --drive D:fixed "$pc" >/dev/null
"$PCSIM" sql "$pc" --install 10.50 --mode mixed --sa-password "$SA" >/dev/null
address=$(sed -n 's/^loopback_address=//p' "$pc/profile.ini")
port=$("$PCSIM" sql "$pc" | sed -n 's/^address [^,]*, port \([0-9]*\).*/\1/p')

driver=$(ls /usr/lib/*/odbc/libtdsodbc.so 2>/dev/null | head -n1)
[[ -n "$driver" ]] || { echo "sql_login.sh: FreeTDS's ODBC driver (tdsodbc) is not installed"; exit 1; }
mkdir -p "$work/odbc"
printf '[SQL Server]\nDriver = %s\n' "$driver" >"$work/odbc/odbcinst.ini"
: >"$work/odbc/odbc.ini"

out=$(ODBCSYSINI="$work/odbc" ODBCINSTINI=odbcinst.ini ODBCINI="$work/odbc/odbc.ini" \
      TDSVER=7.4 FREETDSCONF=/dev/null \
      VALDORO_SQL_TEST_SERVER="$address" VALDORO_SQL_TEST_PORT="$port" VALDORO_SQL_TEST_SA_PASSWORD="$SA" \
      "$RUN" "$EXE" 2>&1) || true
echo "$out"
grep -q '\[  PASSED  \] 3 tests' <<<"$out" && ! grep -q '\[  SKIPPED \]' <<<"$out"
