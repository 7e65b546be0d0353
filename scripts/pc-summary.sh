#!/usr/bin/env bash
# What changed on a simulated PC between two snapshots of scripts/main-job.sh, readable:
#     bash scripts/pc-summary.sh PC WORK BEFORE AFTER
# PC is the PC's folder, WORK holds the snapshots files-NAME and HKEY_*-NAME.txt. The services,
# the SQL Server instance, firewall rules, shortcuts (read by lnkinfo) and fonts are shown as
# they stand now. Needs VALDORO_PCSIM.
set -euo pipefail
PC=$1 WORK=$2 BEFORE=$3 AFTER=$4
SCRIPTS=$(dirname "${BASH_SOURCE[0]}")
PCSIM=${VALDORO_PCSIM:?VALDORO_PCSIM must name the pcsim program}

section() { printf '=== %s\n' "$1"; }
indent() { sed 's/^/  /'; }

section "Files added (+) and removed (-), by folder"
{ diff "$WORK/files-$BEFORE" "$WORK/files-$AFTER" || true; } | sed -n 's/^> /+ /p; s/^< /- /p' |
    python3 "$SCRIPTS/snapshot-diff.py" folders

section "Registry values added (+) and removed (-)"
for hive in HKEY_LOCAL_MACHINE HKEY_CURRENT_USER; do
    python3 "$SCRIPTS/snapshot-diff.py" registry "$WORK/$hive-$BEFORE.txt" "$WORK/$hive-$AFTER.txt"
done

section "Services"
"$PCSIM" service "$PC" | grep -i "MSSQL\|SQL" | indent || echo "  (no SQL Server service)"

section "SQL Server instance: databases and logins"
# The system databases' files are the engine's own; the rest shows as it stands.
"$PCSIM" sql "$PC" 2>&1 | grep -vF 'MSSQL\DATA\' | indent || true

section "Firewall rules"
"$PCSIM" firewall "$PC" | indent || true

section "Shortcuts, as lnkinfo reads them"
{ grep -i '\.lnk$' "$WORK/files-$AFTER" || true; } | while read -r link; do
    echo "  $link"
    if command -v lnkinfo >/dev/null; then
        lnkinfo "$PC/drives/$link" 2>/dev/null | grep -E "Local path|Description|Working directory|Command line arguments" |
            sed 's/^[[:space:]]*/    /' || true
    else
        "$PCSIM" lnk "$PC" "$(sed 's|^\(.\)/|\1:\\|; s|/|\\|g' <<<"$link")" | indent | indent
    fi
done

section "Fonts loaded"
"$PCSIM" fonts "$PC" | indent || true
