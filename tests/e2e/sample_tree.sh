#!/usr/bin/env bash
# The sample update tree is complete: on every Windows profile the simulated PC offers, with
# each SQL Server edition, the programs, the database and a VAN module (through the restart
# where one is asked for), and then every VAN module with the security modules it takes, the
# setup never asks the server for a file it does not have, never reports a missing download, and
# completes.
set -euo pipefail

source "${VALDORO_SOURCE_DIR:-$(dirname "$0")/../..}/tests/e2e/lib.sh"
use_setup_programs
stop_engines_at_exit
SETUP='C:\Setup\FoodSetup.exe'

# Every request goes to the log, one line each: "GET /path STATUS".
start_update_server "$BUILD/update" >"$WORK/requests.log" 2>&1

# install NAME PROFILE SCRIPT-LINES...: a fresh PC, one run of the setup with those actions and
# yes to its questions, and the resumed run after a restart it asks for. Prints the messages that
# name a failed download.
install() {
    local name=$1 profile=$2 user=Owner
    shift 2
    [[ "$profile" == xp* || "$profile" == server-2003 ]] || user=Administrator
    local pc
    new_pc "pc-$name" "$profile" --user-name "$user"
    put_setup "$pc" "$SETUP" ServiceWaitTimeoutMs=20000
    printf '%s\n' "$@" 'answer yes' >"$pc.script"
    "$PCSIM" run "$pc" --script "$pc.script" --transcript "$pc.jsonl" "$SETUP" >"$pc.out" 2>&1 || true
    if "$PCSIM" restart-request "$pc" >/dev/null 2>&1; then
        printf 'answer yes\n' >"$pc.resumed.script"
        "$PCSIM" reboot "$pc" --script "$pc.resumed.script" --transcript "$pc.resumed.jsonl" >>"$pc.out" 2>&1 || true
    fi
    "$PCSIM" service "$pc" MSSQLSERVER --state stopped >/dev/null 2>&1 || true
    cat "$pc".jsonl "$pc".resumed.jsonl 2>/dev/null | python3 -c '
import json, sys
for line in sys.stdin:
    e = json.loads(line)
    if e["event"] == "messagebox" and "다운로드 하지 못해" in e["text"]:
        print(sys.argv[1] + ": " + e["text"])
    if e["event"] == "download" and not e["result"]:
        print(sys.argv[1] + ": download failed: " + e["url"])
' "$name"
}

# Every profile the setup installs on: XP SP1 and the non-Korean Windows stop at its start-up
# gates.
mapfile -t profiles < <("$PCSIM" profiles | grep -vx -e xp-sp1 -e non-korean)
[[ ${#profiles[@]} -gt 0 ]] || fail "pcsim profiles listed none"
# The VANs as the setup's own list offers them.
new_pc vans xp-sp3
put_setup "$pc" "$SETUP"
printf 'dump\n' >"$WORK/vans.script"
"$PCSIM" run "$pc" --script "$WORK/vans.script" --transcript "$WORK/vans.jsonl" "$SETUP" >/dev/null 2>&1 || true
vans=$(python3 -c '
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    e = json.loads(line)
    for form in e.get("forms", []) if e["event"] == "state" else []:
        for control in form["controls"]:
            if control["name"] == "VanModuleComboBox":
                print(len(control["items"]))
' "$WORK/vans.jsonl")
[[ "${vans:-0}" -gt 0 ]] || fail "the setup's window lists no VAN"
todo=()
for profile in "${profiles[@]}"; do
    for edition in 0 1 2 3; do
        todo+=("$profile-$edition $profile tick ProgramBackCheckBox|tick ProgramPosCheckBox|tick VanModuleCheckBox|select VanModuleComboBox 4|tick SQLEngineCheckBox|select SQLEngineComboBox $edition|tick SQLDBFileCheckBox|type SetupFolderEdit C:\\ValdoroSys|click SetupButton")
    done
done
# Every VAN alone, then the security modules with a VAN that takes them.
for ((van = 0; van < ${vans:-0}; van++)); do
    todo+=("van-$van xp-sp3 tick VanModuleCheckBox|select VanModuleComboBox $van|click SetupButton")
done
for pair in "1 1" "10 2" "4 3"; do
    read -r van security <<<"$pair"
    todo+=("security-$security xp-sp3 tick VanModuleCheckBox|select VanModuleComboBox $van|select VanSecurityModuleComboBox $security|click SetupButton")
done

: >"$WORK/missed"
pids=()
for job in "${todo[@]}"; do
    read -r name profile actions <<<"$job"
    IFS='|' read -r -a lines <<<"$actions"
    install "$name" "$profile" "${lines[@]}" >>"$WORK/missed" &
    pids+=($!)
    # Two PCs at a time (the update server is the third job).
    while (($(jobs -rp | wc -l) > 2)); do wait -n || true; done
done
for pid in "${pids[@]}"; do wait "$pid" || true; done

# The sample tree publishes no signed hash lists; the setup asks for them once per folder.
missing=$(grep -E ' 404$' "$WORK/requests.log" | awk '{print $2}' | grep -v '/SHA256SUMS$' | sort -u || true)
[[ -z "$missing" ]] || fail "files the setup asked for that the sample tree lacks:"$'\n'"$(sed 's/^/  /' <<<"$missing")"
[[ ! -s "$WORK/missed" ]] || fail "downloads reported missing:"$'\n'"$(sed 's/^/  /' "$WORK/missed")"
runs=$(ls "$WORK"/pc-*.jsonl | grep -vc '\.resumed\.jsonl$')
completed=$(grep -l '설치가 완료 되었습니다' "$WORK"/pc-*.jsonl | sed 's/\.resumed//' | sort -u | wc -l)
echo "sample_tree: ${#todo[@]} installations, $runs transcripts, $completed completed, $(grep -c ' 200$' "$WORK/requests.log") files served"
((runs == ${#todo[@]})) || fail "not every installation ran"
((completed == runs)) || fail "$((runs - completed)) installation(s) did not complete"
finish
