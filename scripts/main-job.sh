#!/usr/bin/env bash
# The main job: a full installation on a fresh simulated Korean Windows XP SP3 PC, served by the
# bundled update server on a free loopback port: back office, POS, the KICC VAN module without a
# security module, SQL Server 2008 R2 Express and the product database. The first run installs
# the prerequisites and asks for a restart; `pcsim reboot` restarts the PC and the setup goes on
# by itself at the logon. Then a summary of what changed on the PC.
#
#     bash scripts/main-job.sh              install, then the summary
#     bash scripts/main-job.sh --uninstall  the same, then remove it again with /uninstall
#                                           (as Programs and Features would) and show what stays
#     bash scripts/main-job.sh --windows [--uninstall]
#                                           the same by the Windows program under Wine
#                                           (scripts/main-job-windows.sh)
#
# PROFILE=7-sp1-x64 EDITION=0 picks another Windows and SQL Server edition (0: 2012, 1: 2008 R2);
# SECURITY=1|2|3 adds a keyboard-security module (SoftForum, SoftCamp, SoftCamp for PS/2).
# The simulated PC stays in the work folder printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ "${1:-}" == --windows ]]; then
    shift
    [[ -z "${1:-}" || "$1" == --uninstall ]] || { echo "usage: bash scripts/main-job.sh --windows [--uninstall]" >&2; exit 2; }
    exec bash scripts/main-job-windows.sh "$@"
fi
UNINSTALL=
case "${1:-}" in
    "") ;;
    --uninstall) UNINSTALL=1 ;;
    *) echo "usage: bash scripts/main-job.sh [--uninstall]" >&2; exit 2 ;;
esac

[[ -n "${MAIN_JOB_NO_BUILD:-}" ]] || bash scripts/build.sh
BUILD_DIR=$(cd "${BUILD_DIR:-build}" && pwd)
PCSIM=$BUILD_DIR/tools/pcsim/pcsim
SERVER=$BUILD_DIR/tools/update-server/update-server
export VALDORO_PCSIM=$PCSIM
PROFILE=${PROFILE:-xp-sp3}
EDITION=${EDITION:-1}
SECURITY=${SECURITY:-0}
SETUP='C:\Setup\FoodSetup.exe'
FOLDER='C:\ValdoroSys\'

WORK=$(mktemp -d /tmp/valdoro-main-job.XXXXXX)
PC=$WORK/pc
SERVER_PID=
cleanup() {
    [[ -n "$SERVER_PID" ]] && kill "$SERVER_PID" 2>/dev/null
    # The instance's server process ends with its service.
    "$PCSIM" service "$PC" MSSQLSERVER --state stopped >/dev/null 2>&1 || true
}
trap cleanup EXIT

# The update server: a copy of the sample tree, on any free loopback port.
cp -r "$BUILD_DIR/update" "$WORK/update"
"$SERVER" --root "$WORK/update" --port 0 --port-file "$WORK/port" --quiet &
SERVER_PID=$!
for _ in $(seq 100); do [[ -s "$WORK/port" ]] && break; sleep 0.05; done
PORT=$(cat "$WORK/port")

# From Windows Vista on, SQL Server is installed by the "Administrator" account only.
USER_NAME=Owner
[[ "$PROFILE" == xp* ]] || USER_NAME=Administrator
"$PCSIM" create --profile "$PROFILE" --computer-name POS01 --user-name "$USER_NAME" "$PC" >/dev/null
# The database password and the service wait are the site's settings beside the setup program.
"$PCSIM" mkfile "$PC" 'C:\Setup\ValdoroSysSetup.ini' --text $'[Setup]\nUpdateServerHost=127.0.0.1:'"$PORT"$'\nServiceWaitTimeoutMs=20000\n' >/dev/null
"$PCSIM" setup-exe "$PC" "$SETUP" >/dev/null

snapshot() { # NAME: the PC's files and registry, for the summary
    find "$PC/drives" | sed "s|^$PC/drives/||" | sort >"$WORK/files-$1"
    for hive in HKEY_LOCAL_MACHINE HKEY_CURRENT_USER; do
        "$PCSIM" reg export "$PC" "$hive" "$WORK/$hive-$1.reg" >/dev/null
        iconv -f UTF-16LE -t UTF-8 "$WORK/$hive-$1.reg" | tr -d '\r' >"$WORK/$hive-$1.txt"
    done
}

source scripts/main-job-common.sh

snapshot before

echo "=== First run: $PROFILE, all options, SQL Server edition $EDITION"
user_scripts "$WORK" "$FOLDER" "$EDITION" "$SECURITY"
set +e
"$PCSIM" run "$PC" --script "$WORK/first.script" --transcript "$WORK/first.jsonl" "$SETUP" >"$WORK/first.out" 2>&1
CODE=$?
set -e
messages "$WORK/first.jsonl"

if "$PCSIM" restart-request "$PC" >/dev/null 2>&1; then
    echo "=== Restart and logon: the setup goes on by itself"
    set +e
    "$PCSIM" reboot "$PC" --script "$WORK/answers.script" --transcript "$WORK/resumed.jsonl" >"$WORK/reboot.out" 2>&1
    CODE=$?
    set -e
    # What the logon started; the programs' own output stays in reboot.out.
    grep '^RunOnce' "$WORK/reboot.out" | sed 's/^/  /' || true
    [[ -s "$WORK/resumed.jsonl" ]] && messages "$WORK/resumed.jsonl"
fi

snapshot installed
bash scripts/pc-summary.sh "$PC" "$WORK" before installed

if [[ -n "$UNINSTALL" ]]; then
    echo "=== Removal: \"발도로시스 푸드\" from Programs and Features"
    set +e
    "$PCSIM" uninstall "$PC" "발도로시스 푸드" --script "$WORK/answers.script" --transcript "$WORK/uninstall.jsonl" \
        >"$WORK/uninstall.out" 2>&1
    CODE=$?
    set -e
    messages "$WORK/uninstall.jsonl"
    if "$PCSIM" restart-request "$PC" >/dev/null 2>&1 ||
        "$PCSIM" reg query "$PC" 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\RunOnce' >/dev/null 2>&1; then
        "$PCSIM" reboot "$PC" >"$WORK/reboot2.out" 2>&1 || true
        grep '^RunOnce' "$WORK/reboot2.out" | sed 's/^/  /' || true
    fi
    snapshot removed
    echo "=== What stays of the installation in $FOLDER"
    grep -i "^c/ValdoroSys" "$WORK/files-removed" | sed 's/^/  /' || echo "  (nothing)"
    echo "=== What the removal left of the installation elsewhere"
    bash scripts/pc-summary.sh "$PC" "$WORK" before removed
fi

echo "=== Exit code: $CODE; the simulated PC stays in $PC"
exit "$CODE"
