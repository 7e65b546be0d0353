#!/usr/bin/env bash
# The product database with the engine: attached from a folder whose name
# holds a quote, the application login made with a password holding a quote and a bracket (and
# it logs in with it), its user with the six roles, the scripts forgotten in the download record;
# a second run, with the engine found, asks before overwriting: no keeps everything, yes detaches
# and attaches anew. On SQL Server 2005 and on SQL Server 2000 with its own procedures.
set -euo pipefail

source "${VALDORO_SOURCE_DIR:-$(dirname "$0")/../..}/tests/e2e/lib.sh"
use_setup_programs
stop_engines_at_exit

SETUP='C:\Setup\FoodSetup.exe'
PASSWORD="Pa'ss]w0rd"
FOLDER="D:\\O'Neil\\Food\\"
start_update_server "$BUILD/update" --quiet

# shop_pc NAME: a PC with D: a fixed disk and the setup with its settings, in $pc.
shop_pc() {
    new_pc "$1" xp-sp3 --drive D:fixed
    put_setup "$pc" "$SETUP" "DatabasePassword=$PASSWORD" ServiceWaitTimeoutMs=20000
    # The product's download record, with two scripts the new database already holds.
    "$PCSIM" mkfile "$pc" "${FOLDER}Download\\DN_FileInfo.ini" \
        --text $'[DOWNLOADINFO]\r\nValdoroSys.exe=20261201\r\nUpdate_0001.sql=20261201\r\nUPDATE_0002.SQL=20261202\r\n' >/dev/null
}

# run NAME SCRIPT-NAME ANSWER...: the setup with the database option and the answers given.
run() {
    local name=$1 script=$2
    shift 2
    # Options first, then the folder, the click and the answers.
    local options=() answers=()
    for line in "$@"; do
        if [[ $line == answer* ]]; then answers+=("$line"); else options+=("$line"); fi
    done
    printf '%s\n' "${options[@]}" 'tick SQLDBFileCheckBox' "type SetupFolderEdit $FOLDER" 'click SetupButton' \
        "${answers[@]}" >"$WORK/$script.script"
    "$PCSIM" run "$WORK/$name" --script "$WORK/$script.script" --transcript "$WORK/$script.jsonl" "$SETUP" \
        >"$WORK/$script.out" 2>&1 || fail "$script: exit code $? ($(tail -3 "$WORK/$script.jsonl"))"
}

# SQL Server 2005 and 2000 install on Windows XP without a restart.
for variant in "sql2005 2" "sql2000 3"; do
    read -r name edition <<<"$variant"
    shop_pc "$name"

    # The engine and the database; the folder question of a fresh PC gets yes.
    run "$name" "$name-first" 'tick SQLEngineCheckBox' "select SQLEngineComboBox $edition" 'answer yes'
    expect_eq "$name: messages" "$(events "$name-first" messagebox text | tail -1)" "발도로시스 푸드 설치가 완료 되었습니다."
    shown=$("$PCSIM" sql "$pc")
    expect_in "$name: attached from the quoted folder" "file D:\\O'Neil\\Food\\Data\\Orvanti_data.mdf" "$shown"
    expect_in "$name: the user and its roles" \
        "user tolvek (login tolvek): db_owner, db_accessadmin, db_ddladmin, db_backupoperator, db_datareader, db_datawriter" "$shown"
    expect_in "$name: the login" "tolvek (sql), default database ValdoroSys: sysadmin" "$shown"
    out=$("$PCSIM" sql "$pc" --user tolvek --password "$PASSWORD" --database ValdoroSys --exec 'SELECT 1' 2>&1) ||
        fail "$name: the login does not log in with its password: $out"
    expect_eq "$name: download record" \
        "$(iconv -f CP949 -t UTF-8 "$pc/drives/D/O'Neil/Food/Download/DN_FileInfo.ini" | tr -d '\r')" \
        $'[DOWNLOADINFO]\nValdoroSys.exe=20261201'

    # Installed now: the next run asks first. No keeps the database and its files as they are.
    "$PCSIM" mkfile "$pc" "${FOLDER}Data\\marker.txt" --text 'kept' >/dev/null
    run "$name" "$name-keep" 'answer yes' 'answer no'
    expect_eq "$name: overwrite question" "$(events "$name-keep" messagebox text | sed -n 2p)" \
        "ValdoroSys 푸드 데이터베이스 파일이 이미 설치되어 있습니다.\\r새로 설치하면 기존 데이터는 모두 삭제되고 되살릴 수 없습니다.\\r\\r지금 덮어쓰시겠습니까?"
    grep -q 'DB.7z' "$WORK/$name-keep.jsonl" && fail "$name: the archive was fetched although the user said no"
    [[ -f "$pc/drives/D/O'Neil/Food/Data/marker.txt" ]] || fail "$name: the data folder changed after no"
    # Yes detaches the database and attaches the new files.
    run "$name" "$name-overwrite" 'answer yes' 'answer yes'
    expect_eq "$name: overwrite messages" "$(events "$name-overwrite" messagebox text | tail -1)" \
        "발도로시스 푸드 설치가 완료 되었습니다."
    expect_in "$name: attached again" "file D:\\O'Neil\\Food\\Data\\Orvanti_data.mdf" "$("$PCSIM" sql "$pc")"
done

finish
