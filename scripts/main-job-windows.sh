#!/usr/bin/env bash
# The main job by the Windows program under Wine (bash scripts/main-job.sh --windows
# [--uninstall]): a fresh 64-bit Wine prefix as a Korean Windows XP x64, the Windows update tree
# (every installer a Windows stand-in) served by the bundled update server, FoodSetup.exe
# headless with the main job's user script, the restart by `wineboot -r` (which runs RunOnce),
# then the summary read from Wine's registry and files. --uninstall removes the product through
# the UninstallString in Wine's registry and shows what stays.
set -euo pipefail
cd "$(dirname "$0")/.."
UNINSTALL=${1:-}

if [[ -z "${MAIN_JOB_NO_BUILD:-}" ]]; then
    bash scripts/build.sh
    bash scripts/windows-build.sh
fi
BUILD_DIR=$(cd "${BUILD_DIR:-build}" && pwd)
WIN_DIR=$(cd "${WINDOWS_BUILD_DIR:-build-win32}/x86_64" && pwd)
EDITION=${EDITION:-1}
SECURITY=${SECURITY:-0}
FOLDER='C:\ValdoroSys\'

WORK=$(mktemp -d /tmp/valdoro-main-job-windows.XXXXXX)
# DB_PASSWORD=... : the product login's password (the summary then logs in with it).
source scripts/wine-install-env.sh

SERVER_PID=
cleanup() {
    [[ -n "$SERVER_PID" ]] && kill "$SERVER_PID" 2>/dev/null
    # The instance's TDS server ends with its service; then Wine's own processes.
    wine_ net stop MSSQLSERVER >/dev/null 2>&1 || true
    wineserver -k >/dev/null 2>&1 || true
}
trap cleanup EXIT

echo "=== Under Wine $(wine --version): a new Korean Windows XP x64 prefix in $WINEPREFIX"
new_prefix
serve_windows_tree

C=$WINEPREFIX/drive_c
mkdir -p "$C/Setup"
cp "$WIN_DIR/FoodSetup.exe" "$C/Setup/FoodSetup.exe"
# DB_PASSWORD: the product login's password, a site setting (the settings file is UTF-8).
{
    printf '[Setup]\r\nUpdateServerHost=127.0.0.1:%s\r\nServiceWaitTimeoutMs=20000\r\n' "$PORT"
    [[ -z "${DB_PASSWORD:-}" ]] || printf 'DatabasePassword=%s\r\n' "$DB_PASSWORD"
} >"$C/Setup/ValdoroSysSetup.ini"

snapshot() { # NAME: the prefix's files and registry, for the summary
    (cd "$C" && find . -path ./windows -prune -o -print | sed 's|^\./|c/|' | sort) >"$WORK/files-$1"
    for hive in HKEY_LOCAL_MACHINE HKEY_CURRENT_USER; do
        rm -f "$WORK/$hive-$1.reg"
        wine_ regedit /E "Z:${WORK//\//\\}\\$hive-$1.reg" "$hive" >/dev/null 2>&1 || true
        # Judged by the file, not by Wine's exit code: a missing export would show every value
        # as added or removed.
        [[ -s "$WORK/$hive-$1.reg" ]] || { echo "main-job-windows.sh: regedit exported no $hive" >&2; exit 1; }
        iconv -f UTF-16LE -t UTF-8 "$WORK/$hive-$1.reg" | tr -d '\r' >"$WORK/$hive-$1.txt"
    done
}
source scripts/main-job-common.sh
exit_code() { # the exit event's code of a transcript, 1 without one
    python3 -c 'import json,sys
c=[json.loads(l).get("code") for l in open(sys.argv[1], encoding="utf-8") if "\"exit\"" in l]
print(c[-1] if c else 1)' "$1" 2>/dev/null || echo 1
}
snapshot before

echo "=== First run: FoodSetup.exe under Wine, all options, SQL Server edition $EDITION"
user_scripts "$WORK" "$FOLDER" "$EDITION" "$SECURITY"
# Wine restarts at the setup's own request: its ExitWindowsEx starts wineboot, which ends the
# session's programs and runs RunOnce at once, in the setup's environment. So once the first run
# has read its script and opened its transcript, the script becomes the answers and the
# transcript moves aside: the resumed run reads and writes the names anew.
cp "$WORK/first.script" "$WORK/run.script"
VALDORO_UI=headless VALDORO_SCRIPT="Z:${WORK//\//\\}\\run.script" VALDORO_TRANSCRIPT="$WORK/run.jsonl" \
    wine_ 'C:\Setup\FoodSetup.exe' >"$WORK/first.out" 2>&1 &
FIRST_PID=$!
for _ in $(seq 600); do [[ -e "$WORK/run.jsonl" ]] && break; sleep 0.1; done
mv "$WORK/run.jsonl" "$WORK/first.jsonl"
cp "$WORK/answers.script" "$WORK/run.script"
set +e
wait "$FIRST_PID"
set -e
CODE=$(exit_code "$WORK/first.jsonl")
messages "$WORK/first.jsonl"

runonce='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\RunOnce'
if wine_ reg query "$runonce" /reg:32 2>/dev/null | grep -q REG_ || [[ -e "$WORK/run.jsonl" ]]; then
    echo "=== Restart: Wine's own (ExitWindowsEx starts wineboot, which runs RunOnce); the setup goes on by itself"
    if wine_ reg query "$runonce" /reg:32 2>/dev/null | grep -q REG_; then
        # Still there: the restart had not come; wineboot -r stands in for it.
        VALDORO_UI=headless VALDORO_SCRIPT="Z:${WORK//\//\\}\\run.script" VALDORO_TRANSCRIPT="$WORK/run.jsonl" \
            "${korean[@]}" wineboot -r >"$WORK/reboot.out" 2>&1 || true
    fi
    # The resumed run ends with its transcript's exit event (the instance's service keeps Wine's
    # server up, so waiting for the server would not end).
    for _ in $(seq 3000); do grep -q '"event":"exit"' "$WORK/run.jsonl" 2>/dev/null && break; sleep 0.2; done
    mv "$WORK/run.jsonl" "$WORK/resumed.jsonl" 2>/dev/null || true
    messages "$WORK/resumed.jsonl"
    CODE=$(exit_code "$WORK/resumed.jsonl")
fi

snapshot installed
bash scripts/wine-summary.sh "$WORK" before installed

if [[ -n "$UNINSTALL" ]]; then
    echo "=== Removal: \"발도로시스 푸드\" through its UninstallString in Wine's registry"
    key=$(wine_ reg query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:32 2>/dev/null |
          iconv -f CP949 -t UTF-8 | tr -d '\r' | grep -B20 '발도로시스 푸드' | grep '^HKEY' | tail -1)
    command=$(wine_ reg query "$key" /v UninstallString /reg:32 2>/dev/null | iconv -f CP949 -t UTF-8 | tr -d '\r' |
              sed -n 's/^ *UninstallString *REG_[A-Z_]* *//p')
    echo "  UninstallString: $command"
    # The command line exactly as stored, as Programs and Features starts it: from a batch file,
    # which no argument quoting on the way touches.
    printf '@%s\r\n' "$command" >"$WORK/uninstall.bat"
    set +e
    VALDORO_UI=headless VALDORO_SCRIPT="Z:${WORK//\//\\}\\answers.script" VALDORO_TRANSCRIPT="$WORK/uninstall.jsonl" \
        wine_ cmd /c "Z:${WORK//\//\\}\\uninstall.bat" >"$WORK/uninstall.out" 2>&1
    CODE=$?
    set -e
    messages "$WORK/uninstall.jsonl"
    snapshot removed
    echo "=== What stays of the installation in $FOLDER"
    grep -i "^c/ValdoroSys" "$WORK/files-removed" | sed 's/^/  /' || echo "  (nothing)"
    echo "=== What the removal left of the installation elsewhere"
    bash scripts/wine-summary.sh "$WORK" before removed
fi
echo "=== Exit code: $CODE; ran under Wine; the prefix stays in $WINEPREFIX"
exit "$CODE"
