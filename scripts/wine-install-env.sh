# Sourced by the scripts that install the product with the Windows program under Wine
# (main-job-windows.sh, windows-window.sh): a fresh Korean prefix in WORK/wine with the host's
# FreeTDS as the "SQL Server" driver, and the Windows update tree served on loopback.
# Needs BUILD_DIR (the simulated PC's build), WIN_DIR (the x86_64 Windows build) and WORK.

PCSIM=$BUILD_DIR/tools/pcsim/pcsim
SERVER=$BUILD_DIR/tools/update-server/update-server
export WINEPREFIX=$WORK/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The engine stand-ins' service serves the instance with the simulated PC's TDS server.
export VALDORO_HOST_PCSIM=$PCSIM
# The setup's SQL client under Wine: the host's FreeTDS registered as "SQL Server" for the
# driver manager behind Wine's odbc32, as the Windows tests set it up (tests/win32/sql_login.sh).
driver=$(ls /usr/lib/*/odbc/libtdsodbc.so 2>/dev/null | head -n1)
[[ -n "$driver" ]] || { echo "$0: FreeTDS's ODBC driver (tdsodbc) is not installed" >&2; exit 1; }
mkdir -p "$WORK/odbc"
printf '[SQL Server]\nDriver = %s\n' "$driver" >"$WORK/odbc/odbcinst.ini"
: >"$WORK/odbc/odbc.ini"
export ODBCSYSINI=$WORK/odbc ODBCINSTINI=odbcinst.ini ODBCINI=$WORK/odbc/odbc.ini TDSVER=7.4 FREETDSCONF=/dev/null
# A Windows login reaches the instance through FreeTDS's NTLM with the logon's password: the
# one the instance's engine keeps beside the prefix (made when the engine package installs it).
export VALDORO_WINE_LOGON_SECRET="Z:${WINEPREFIX//\//\\}\\valdoro-engine\\MSSQLSERVER\\logon-secret"
LOCALE_DIR=$WIN_DIR/locale
[[ -f "$LOCALE_DIR/ko_KR.UTF-8/LC_CTYPE" ]] || { mkdir -p "$LOCALE_DIR"; localedef -i ko_KR -f UTF-8 "$LOCALE_DIR/ko_KR.UTF-8"; }
export VALDORO_LOCPATH=$LOCALE_DIR
korean=(env LOCPATH="$LOCALE_DIR" LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8)
wine_() { "${korean[@]}" wine "$@"; }

# new_prefix: the prefix made, as Windows XP x64 (5.2): the setup accepts it and takes the
# PowerShell path (a 64-bit prefix offers no 32-bit XP).
new_prefix() {
    "${korean[@]}" wineboot -i >/dev/null 2>&1
    wineserver -w
    wine_ winecfg -v winxp64 >/dev/null 2>&1
    wineserver -w
}

# serve_windows_tree: the Windows tree (every installer a Windows stand-in) in WORK/update on a
# free loopback port: PORT and SERVER_PID set.
serve_windows_tree() {
    bash scripts/build-update-tree.sh samples/update "$WORK/update" --windows "$WIN_DIR/tools/standins/standin.exe"
    "$SERVER" --root "$WORK/update" --port 0 --port-file "$WORK/port" --quiet &
    SERVER_PID=$!
    for _ in $(seq 100); do [[ -s "$WORK/port" ]] && break; sleep 0.05; done
    PORT=$(cat "$WORK/port")
}
