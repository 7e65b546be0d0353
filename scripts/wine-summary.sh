#!/usr/bin/env bash
# What changed in a Wine prefix between two snapshots of scripts/main-job-windows.sh, readable,
# as scripts/pc-summary.sh shows a simulated PC; read from Wine's registry and files:
#     bash scripts/wine-summary.sh WORK BEFORE AFTER
# WORK holds the snapshots files-NAME and HKEY_*-NAME.txt. Needs WINEPREFIX and VALDORO_HOST_PCSIM;
# VALDORO_LOCPATH names the private Korean locale.
set -euo pipefail
WORK=$1 BEFORE=$2 AFTER=$3
SCRIPTS=$(dirname "${BASH_SOURCE[0]}")
section() { printf '=== %s\n' "$1"; }
indent() { sed 's/^/  /'; }
# Wine's programs as on a Korean Windows (their output in code page 949), from the private locale.
w() {
    { env ${VALDORO_LOCPATH:+LOCPATH="$VALDORO_LOCPATH" LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8} wine "$@" 2>/dev/null || true; } |
        iconv -f CP949 -t UTF-8 | tr -d '\r'
}

section "Files added (+) and removed (-), by folder (the Windows folder left out)"
{ diff "$WORK/files-$BEFORE" "$WORK/files-$AFTER" || true; } | sed -n 's/^> /+ /p; s/^< /- /p' |
    python3 "$SCRIPTS/snapshot-diff.py" folders

section "Registry values added (+) and removed (-)"
for hive in HKEY_LOCAL_MACHINE HKEY_CURRENT_USER; do
    python3 "$SCRIPTS/snapshot-diff.py" registry "$WORK/$hive-$BEFORE.txt" "$WORK/$hive-$AFTER.txt" \
        'HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\' 'HKEY_CURRENT_USER\Software\Wine'
done

section "Services (Wine's service manager)"
w sc query MSSQLSERVER | grep -E "SERVICE_NAME|STATE" | indent || echo "  (no SQL Server service)"

section "SQL Server instance: databases and logins (its TDS server on the host)"
engine=$(w reg query 'HKLM\SYSTEM\CurrentControlSet\Services\MSSQLSERVER\Parameters' /v HostPc | sed -n 's/^ *HostPc *REG_SZ *//p' || true)
if [[ -n "$engine" ]]; then
    "$VALDORO_HOST_PCSIM" sql "$engine" 2>&1 | grep -vF 'MSSQL\DATA\' | indent || true
    # The product's SQL logins log in over TDS with the site's password, as the programs will.
    if [[ -n "${DB_PASSWORD:-}" ]]; then
        port=$("$VALDORO_HOST_PCSIM" sql "$engine" | sed -n 's/^address [^,]*, port \([0-9]*\).*/\1/p')
        for login in $("$VALDORO_HOST_PCSIM" sql "$engine" | sed -n 's/^ *\([^ ]*\) (sql).*/\1/p' | grep -vx sa); do
            answer=$(printf 'SELECT SERVERPROPERTY(\x27ProductVersion\x27)\ngo\n' |
                     TDSVER=7.4 tsql -H 127.0.0.1 -p "$port" -U "$login" -P "$DB_PASSWORD" 2>&1 || true)
            if grep -Eq "^[0-9]+\.[0-9]+\.[0-9]+" <<<"$answer"; then
                echo "  $login logs in at 127.0.0.1,$port with the site's password (tsql)"
            else
                echo "  $login does NOT log in at 127.0.0.1,$port with the site's password (tsql)"
            fi
        done
    fi
else
    echo "  (no instance)"
fi

section "Firewall rules"
echo "  not shown: Wine's netsh is a stub (it prints nothing and ends with 0), so no rule can be read back"

section "Shortcuts, as lnkinfo reads them"
{ grep -i '\.lnk$' "$WORK/files-$AFTER" || true; } | while read -r link; do
    echo "  $link"
    lnkinfo -c windows-949 "$WINEPREFIX/drive_c/${link#c/}" 2>/dev/null |
        grep -E "Local path|Description|Working directory|Command line arguments" | sed 's/^[[:space:]]*/    /' || true
done

section "Fonts"
w reg query 'HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Fonts' | grep -i "malgun\|hmfmmuex\|맑은" | indent || true
ls "$WINEPREFIX/drive_c/windows/Fonts" 2>/dev/null | grep -i "malgun\|hmfmmuex" | indent || true
