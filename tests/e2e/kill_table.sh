#!/usr/bin/env bash
# The main job's installation (Windows XP SP3, all options, SQL Server 2008 R2) and its removal,
# each killed with SIGKILL at representative step boundaries (timed by the transcript's events),
# then run again as a user would, must end where an uninterrupted run ends: the same summary
# of scripts/pc-summary.sh (files, both hives, services, instance, firewall, shortcuts, fonts).
# Only the setup is killed: the installer it started finishes on its own, as on Windows.
# All PCs share one update server. Also the extractor killed mid-way leaves nothing behind.
set -uo pipefail

PCSIM=${VALDORO_PCSIM:?VALDORO_PCSIM must name the pcsim program}
: "${VALDORO_SETUP:?VALDORO_SETUP must name the setup program}"
BUILD=${VALDORO_BINARY_DIR:?VALDORO_BINARY_DIR must name the build folder}
SOURCE=${VALDORO_SOURCE_DIR:?VALDORO_SOURCE_DIR must name the source folder}
export VALDORO_PCSIM
source "$SOURCE/tests/e2e/lib.sh"
WATCH="$SOURCE/tests/e2e/kill_watch.py"
SETUP='C:\Setup\FoodSetup.exe'
FOLDER='C:\ValdoroSys\'
PRODUCT="발도로시스 푸드"

cp -r "$BUILD/update" "$WORK/update"
start_update_server "$WORK/update" --quiet

pcs=()
# Every instance's server process ends with its service.
at_exit 'for pc in "${pcs[@]}"; do "$PCSIM" service "$pc" MSSQLSERVER --state stopped; done'

# new_pc NAME: a fresh PC in $WORK/NAME/pc with the setup and its settings, and its snapshot
# "before".
new_pc() {
    local dir=$WORK/$1
    mkdir -p "$dir"
    PC=$dir/pc
    pcs+=("$PC")
    "$PCSIM" create --profile xp-sp3 --computer-name POS01 --user-name Owner "$PC" >/dev/null
    "$PCSIM" mkfile "$PC" 'C:\Setup\ValdoroSysSetup.ini' \
        --text $'[Setup]\nUpdateServerHost=127.0.0.1:'"$PORT"$'\nServiceWaitTimeoutMs=20000\n' >/dev/null
    "$PCSIM" setup-exe "$PC" "$SETUP" >/dev/null
    snapshot "$1" before
}

snapshot() { # NAME STAGE
    local dir=$WORK/$1 pc=$WORK/$1/pc hive
    find "$pc/drives" | sed "s|^$pc/drives/||" | sort >"$dir/files-$2"
    for hive in HKEY_LOCAL_MACHINE HKEY_CURRENT_USER; do
        "$PCSIM" reg export "$pc" "$hive" "$dir/$hive-$2.reg" >/dev/null
        iconv -f UTF-16LE -t UTF-8 "$dir/$hive-$2.reg" | tr -d '\r' >"$dir/$hive-$2.txt"
    done
}

# summary NAME STAGE: what changed since "before". Each PC's instance listens on an address of
# its own, and the logon secret makes each PC's login hash its own.
summary() {
    snapshot "$1" "$2"
    bash "$SOURCE/scripts/pc-summary.sh" "$WORK/$1/pc" "$WORK/$1" before "$2" 2>&1 |
        sed -E 's/127\.[0-9]+\.[0-9]+\.[0-9]+/127.x/g' >"$WORK/$1/summary-$2"
}

# The user's choices of the main job; the engine only while none is installed. Every question
# gets yes (keep the folder typed, overwrite the database); boxes with OK answer themselves.
user_script() { # FILE ENGINE(0|1)
    {
        printf '%s\n' 'tick ProgramBackCheckBox' 'tick ProgramPosCheckBox' 'tick VanModuleCheckBox' \
            'select VanModuleComboBox 4' 'select VanSecurityModuleComboBox 0'
        [[ $2 == 1 ]] && printf '%s\n' 'tick SQLEngineCheckBox' 'select SQLEngineComboBox 1'
        printf '%s\n' 'tick SQLDBFileCheckBox' "type SetupFolderEdit $FOLDER" 'click SetupButton'
        printf 'answer yes\n%.0s' 1 2 3
    } >"$1"
}
printf 'answer yes\n%.0s' 1 2 3 >"$WORK/answers.script"

engine_installed() { # PC
    "$PCSIM" reg query "$1" 'HKLM\SOFTWARE\Microsoft\Microsoft SQL Server\100\Tools' >/dev/null 2>&1
}
runonce_set() { # PC
    "$PCSIM" reg query "$1" 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\RunOnce' --value "ValdoroShop Setup" \
        >/dev/null 2>&1
}

# The programs a killed setup started run on: wait for them (not for the instance's server).
wait_orphans() { # PC
    local _ pid busy
    for _ in $(seq 600); do
        busy=
        for pid in /proc/[0-9]*; do
            grep -qzx "VALDORO_PC=$1" "$pid/environ" 2>/dev/null || continue
            grep -qz 'sqlserver-serve' "$pid/cmdline" 2>/dev/null && continue
            busy=1 && break
        done
        [[ -z $busy ]] && return 0
        sleep 0.1
    done
    fail "programs of $1 still run after 60 s"
}

# start_install NAME KIND: one uninterrupted step of an installation, in the background ($!):
# "first" the user's first run, "resume" the restart and logon that resume it.
start_step() { # NAME KIND TRANSCRIPT
    local pc=$WORK/$1/pc
    if [[ $2 == first ]]; then
        user_script "$WORK/$1/user.script" 1
        "$PCSIM" run "$pc" --script "$WORK/$1/user.script" --transcript "$3" "$SETUP" >>"$WORK/$1/log" 2>&1 &
    else
        "$PCSIM" reboot "$pc" --script "$WORK/answers.script" --transcript "$3" >>"$WORK/$1/log" 2>&1 &
    fi
    STEP_PID=$!
}

# finish_install NAME: as the user goes on until the setup has said it completed: a restart
# when one is pending (the resumed run), else the setup started by hand again. A run killed
# after it said so is complete: the user only opens the setup once more and closes it.
finish_install() {
    local name=$1 pc=$WORK/$1/pc round transcript
    if grep -qF "$PRODUCT 설치가 완료 되었습니다." "$WORK/$name/killed.jsonl"; then
        : >"$WORK/$name/empty.script"
        "$PCSIM" run "$pc" --script "$WORK/$name/empty.script" --transcript "$WORK/$name/later.jsonl" "$SETUP" \
            >>"$WORK/$name/log" 2>&1
        return 0
    fi
    for round in 1 2 3 4; do
        transcript=$WORK/$name/again-$round.jsonl
        if "$PCSIM" restart-request "$pc" >/dev/null 2>&1 || runonce_set "$pc"; then
            "$PCSIM" reboot "$pc" --script "$WORK/answers.script" --transcript "$transcript" >>"$WORK/$name/log" 2>&1
        else
            local engine=1
            engine_installed "$pc" && engine=0
            user_script "$WORK/$name/again.script" "$engine"
            "$PCSIM" run "$pc" --script "$WORK/$name/again.script" --transcript "$transcript" "$SETUP" \
                >>"$WORK/$name/log" 2>&1
        fi
        grep -qF "$PRODUCT 설치가 완료 되었습니다." "$transcript" 2>/dev/null && return 0
    done
    fail "$name: no completed run after four more runs (work folder $WORK/$name)"
}

# ---- The uninterrupted reference --------------------------------------------------------------
new_pc reference
start_step reference first "$WORK/reference/first.jsonl"
wait "$STEP_PID"
if "$PCSIM" restart-request "$WORK/reference/pc" >/dev/null 2>&1; then
    start_step reference resume "$WORK/reference/resume.jsonl"
    wait "$STEP_PID"
fi
grep -qF "$PRODUCT 설치가 완료 되었습니다." "$WORK/reference/resume.jsonl" ||
    fail "the uninterrupted installation did not complete: $(tail -c 600 "$WORK/reference/log")"
summary reference installed

# ---- Installation killed --------------------------------------------------------------------
# watch_and_start NAME TRANSCRIPT PATTERN DELAY COMMAND...: the watch starts first, then the step
# (a function that sets STEP_PID); $watched says whether the setup was killed. DELAY "step" holds
# the setup and lets it run in slices until the line comes (for a run too short to race).
watch_and_start() {
    local name=$1 transcript=$2 pattern=$3 delay=$4 pidfile=$WORK/$1/step.pid watcher step=()
    shift 4
    rm -f "$pidfile" "$pidfile.ready"
    [[ $delay == step ]] && delay=0 step=(--step)
    python3 "$WATCH" "$transcript" "$pattern" "$delay" "$pidfile" "${step[@]}" >"$WORK/$name/watch.out" &
    watcher=$!
    if ((${#step[@]})); then
        while [[ ! -e $pidfile.ready ]] && kill -0 "$watcher" 2>/dev/null; do sleep 0.01; done
    fi
    "$@"
    echo "$STEP_PID" >"$pidfile.new" && mv "$pidfile.new" "$pidfile"
    wait "$watcher"
    wait "$STEP_PID"
    watched=$(cat "$WORK/$name/watch.out")
}

# kill_install NAME STEP PATTERN DELAY: a new PC; the first run, or the first run whole and then
# its resumption ("resume"), killed DELAY s after the transcript line matching PATTERN (or held
# and killed within a slice of it: DELAY "step"); then the user's runs until completion; then
# the summary against the reference.
converged=()
kill_install() {
    local name=$1 step=$2 pattern=$3 delay=$4
    new_pc "$name"
    if [[ $step == resume ]]; then
        start_step "$name" first "$WORK/$name/first.jsonl"
        wait "$STEP_PID"
    fi
    watch_and_start "$name" "$WORK/$name/killed.jsonl" "$pattern" "$delay" \
        start_step "$name" "$step" "$WORK/$name/killed.jsonl"
    [[ $watched == killed ]] || fail "$name: the run ended before '$pattern'"
    wait_orphans "$WORK/$name/pc"
    finish_install "$name"
    summary "$name" installed
    if cmp -s "$WORK/reference/summary-installed" "$WORK/$name/summary-installed"; then
        converged+=("$name")
    else
        fail "$name: the PC differs from the uninterrupted run: $(diff "$WORK/reference/summary-installed" \
            "$WORK/$name/summary-installed" | head -20)"
    fi
}

# The first run: after .NET 3.5 was installed and before its update ran (the update follows on
# the re-run; the killed run's source folder is cleared), after PowerShell was installed (the
# kill often lands at the end of the run, amid the removal of its source folder), and held
# right after its window closed, so that the kill lands in that removal.
kill_install dotnet first '"download".*NDP35SP1-KB958484' 0
kill_install powershell first '"run".*KB926140' 0
kill_install source-removal first '"event":"window".*"state":"closed"' step
# The resumed run: the engine's installer (it finishes and keeps its own port until the re-run
# configures it), between net stop and net start, the program files, the fonts, the final box.
kill_install engine resume 'SQL Server 2008 R2 Express Edition 설치 중' 0.2
kill_install net-stop resume '"parameters":"stop MSSQLSERVER"' 0
kill_install program-files resume "$PRODUCT 복사 중" 0.05
kill_install fonts resume '"progress".*글꼴' 0
kill_install final-box resume "$PRODUCT 설치가 완료 되었습니다" 0

# ---- Removal killed -------------------------------------------------------------------------
remove() { # NAME TRANSCRIPT: the removal as Programs and Features starts it, in the background
    printf 'answer yes\n' >"$WORK/remove.script"
    "$PCSIM" uninstall "$WORK/$1/pc" "$PRODUCT" --script "$WORK/remove.script" --transcript "$2" \
        >>"$WORK/$1/log" 2>&1 &
    STEP_PID=$!
}
remove reference "$WORK/reference/remove.jsonl"
wait "$STEP_PID"
summary reference removed

# kill_removal NAME PATTERN: on a converged PC of the table above, the removal killed at the
# transcript line, then started again while its entry is there.
kill_removal() {
    local name=$1 pattern=$2
    # A removal ends within a fraction of a second: the watch holds it and lets it run in slices.
    watch_and_start "$name" "$WORK/$name/remove-killed.jsonl" "$pattern" step \
        remove "$name" "$WORK/$name/remove-killed.jsonl"
    [[ $watched == killed ]] || fail "$name removal: the run ended before '$pattern'"
    wait_orphans "$WORK/$name/pc"
    if "$PCSIM" reg query "$WORK/$name/pc" 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\ValdoroSys' \
        >/dev/null 2>&1; then
        remove "$name" "$WORK/$name/remove-again.jsonl"
        wait "$STEP_PID"
    fi
    summary "$name" removed
    cmp -s "$WORK/reference/summary-removed" "$WORK/$name/summary-removed" ||
        fail "$name removal: the PC differs from the uninterrupted removal: $(diff \
            "$WORK/reference/summary-removed" "$WORK/$name/summary-removed" | head -20)"
}

# Killed amid the firewall's changes and after the shortcuts (at the first control unregistered).
# A removal killed after it deleted the last shortcut and before it removed the group's
# folders leaves the group empty: made here by deleting the shortcuts by hand.
removal_rows=("netsh.exe|netsh" "regsvr32")
for i in 0 1; do
    ((i < ${#converged[@]})) || { fail "too few converged installations for the removal rows"; break; }
    name=${converged[$i]}
    kill_removal "$name" "\"event\":\"run\".*(${removal_rows[$i]})"
done
if ((${#converged[@]} > 2)); then
    name=${converged[2]}
    group=$(find "$WORK/$name/pc/drives/C" -type d -name "$PRODUCT" -path '*프로그램*' | head -1)
    [[ -n $group ]] && find "$group" -name '*.lnk' -delete
    remove "$name" "$WORK/$name/remove-again.jsonl"
    wait "$STEP_PID"
    summary "$name" removed
    cmp -s "$WORK/reference/summary-removed" "$WORK/$name/summary-removed" ||
        fail "empty group: the PC differs from the uninterrupted removal: $(diff \
            "$WORK/reference/summary-removed" "$WORK/$name/summary-removed" | head -20)"
fi

# ---- The extractor killed mid-way -----------------------------------------------------------
# Its working file stays in the PC's working folder; the next extraction removes it.
new_pc extractor
PC=$WORK/extractor/pc
head -c 24000000 /dev/urandom >"$WORK/big.bin"
(cd "$WORK" && 7zz a -t7z -mx=0 -bd -bso0 -bsp0 big.7z big.bin >/dev/null)
mkdir -p "$PC/drives/C/Setup" && cp "$WORK/big.7z" "$PC/drives/C/Setup/big.7z"
"$PCSIM" 7z "$PC" x -y -o'C:\Out' 'C:\Setup\big.7z' >/dev/null 2>&1 &
extract=$!
for _ in $(seq 1000); do
    compgen -G "$PC/7z-working/*" >/dev/null && break
    sleep 0.005
done
kill -KILL "$extract" 2>/dev/null
wait "$extract" 2>/dev/null
# And the working file of an extractor that has ended for certain.
true &
dead=$!
wait "$dead"
mkdir -p "$PC/7z-working" && head -c 1000 /dev/urandom >"$PC/7z-working/$dead-AbCdEf"
run_rc "$PCSIM" 7z "$PC" x -y -o'C:\Out' 'C:\Setup\big.7z'
expect_rc 0 "extraction after a killed one"
expect_eq "working files left" "$(find "$PC/7z-working" -type f | wc -l)" 0
cmp -s "$WORK/big.bin" "$PC/drives/C/Out/big.bin" || fail "the extracted file differs"
expect_eq "files beside the extracted one" "$(find "$PC/drives/C/Out" -type f | wc -l)" 1

finish
