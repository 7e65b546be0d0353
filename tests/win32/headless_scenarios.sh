#!/usr/bin/env bash
# The Windows program under Wine, headless, driven by the same user scripts as on the simulated
# PC: start-up refusals and options, the version check and the downloads from the bundled update
# server on loopback. Each run's transcript is compared with the simulated PC's run of the same
# script on a Korean Windows 7 SP1, 64-bit (Wine's prefix is a 64-bit Windows newer than XP);
# the differences the comparison allows are listed in compare_transcripts.py, each with its
# reason.
#   headless_scenarios.sh WINE-RUN FoodSetup.exe
# The simulated PC's programs and the sample update tree come from its build (VALDORO_SIM_BUILD).
set -euo pipefail

WINE_RUN=$1
EXE=$2
SIM=${VALDORO_SIM_BUILD:?VALDORO_SIM_BUILD must name the simulated PC build folder}
PCSIM=$SIM/tools/pcsim/pcsim
export VALDORO_PCSIM=$PCSIM VALDORO_UPDATE_SERVER=$SIM/tools/update-server/update-server
source "$(dirname "$0")/../e2e/lib.sh"
: "${WINEPREFIX:=${VALDORO_WINE_PREFIX:?VALDORO_WINE_PREFIX names the Wine prefix}}"

CAPTION='ValdoroSys Food Setup'
# The programs live in a folder of their own on the prefix's drive C:.
DRIVE_C_FOLDER=valdoro-scenarios-$$
C_ROOT=$WINEPREFIX/drive_c/$DRIVE_C_FOLDER
at_exit "rm -rf '$C_ROOT'"

# A host path as the Windows program names it: Wine's drive Z: is the host's root.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# settings_text [KEY=VALUE...]: the settings file for beside the program, as the simulated PC's
# scenarios write it (put_setup): the update server when it runs, and the given settings.
settings_text() {
    local text=$'[Setup]\n' setting
    [[ -z "${PORT:-}" || " $* " == *" UpdateServerHost="* ]] || text+="UpdateServerHost=127.0.0.1:$PORT"$'\n'
    for setting in "$@"; do text+="$setting"$'\n'; done
    [[ "$text" == $'[Setup]\n' ]] || printf '%s' "$text"
}

# wine_run NAME SCRIPT-TEXT [ARGS...]: the Windows program at C:\valdoro-scenarios-PID\NAME\
# (named $EXE_NAME, else FoodSetup.exe; with $SETTINGS beside it), headless under the script;
# exit code in $rc, transcript in $WORK/NAME.win.jsonl, error stream in $WORK/NAME.win.err.
# WINE_ENV adds variables; WINE_PROGRAM replaces the wrapper that runs Wine.
wine_run() {
    local name=$1 script=$2
    shift 2
    local exe=$C_ROOT/$name/${EXE_NAME:-FoodSetup.exe}
    mkdir -p "$C_ROOT/$name"
    cp "$EXE" "$exe"
    [[ -z "${SETTINGS:-}" ]] || printf '%s' "$SETTINGS" >"$C_ROOT/$name/ValdoroSysSetup.ini"
    printf '%s' "$script" >"$WORK/$name.script"
    rc=0
    rc_output="$WORK/$name.win.err"
    env VALDORO_UI=headless VALDORO_SCRIPT="$(windows_path "$WORK/$name.script")" \
        VALDORO_TRANSCRIPT="$(windows_path "$WORK/$name.win.jsonl")" ${WINE_ENV:-} \
        "${WINE_PROGRAM:-$WINE_RUN}" "$exe" "$@" >"$WORK/$name.win.out" 2>"$WORK/$name.win.err" || rc=$?
}

# sim_run NAME PROFILE SCRIPT-TEXT [ARGS...]: the simulated PC's program on a new PC of the
# profile, at C:\Setup (with $SETTINGS beside it); exit code in $sim_rc, transcript in
# $WORK/NAME.sim.jsonl.
sim_run() {
    local name=$1 profile=$2 script=$3
    shift 3
    local pc=$WORK/$name.pc
    "$PCSIM" create --profile "$profile" "$pc" >/dev/null
    [[ -z "${SETTINGS:-}" ]] || "$PCSIM" mkfile "$pc" 'C:\Setup\ValdoroSysSetup.ini' --text "$SETTINGS" >/dev/null
    "$PCSIM" setup-exe "$pc" 'C:\Setup\FoodSetup.exe' >/dev/null
    printf '%s' "$script" >"$WORK/$name.script"
    sim_rc=0
    "$PCSIM" run --script "$WORK/$name.script" --transcript "$WORK/$name.sim.jsonl" "$pc" 'C:\Setup\FoodSetup.exe' "$@" \
        >"$WORK/$name.sim.out" 2>&1 || sim_rc=$?
}

# compare_runs NAME [--until-run] [--drop-first]: the two transcripts event by event
# (compare_transcripts.py says what differs for a reason), and the exit codes of whole runs.
compare_runs() {
    [[ " ${*:2} " == *" --until-run "* ]] || expect_eq "$1: exit code on Windows" "$rc" "$sim_rc"
    python3 "$(dirname "$0")/compare_transcripts.py" "$WORK/$1.win.jsonl" "$WORK/$1.sim.jsonl" "$@" ||
        fail "$1: the transcripts differ"
}

# ---- Start-up refusals before the window: the front end, the script, the settings ---------------
# A front end the program cannot start (VALDORO_UI=curses) ends it with exit code 4 and its error
# in a message box: with the display these tests run on, that box waits for a person, so the
# refusal is the shared headless test's (HeadlessTest.FrontEndFromTheEnvironment, also run under
# Wine) and the window's own
# start is foodsetup_window.sh's.
# A script that does not parse: the transcript names the line, as on the simulated PC.
wine_run script-error $'tick ProgramPosCheckBox\nfrobnicate X\n'
sim_run script-error 7-sp1-x64 $'tick ProgramPosCheckBox\nfrobnicate X\n'
compare_runs script-error
expect_in "script error: error stream" "script line 2: unknown action 'frobnicate'" "$(cat "$WORK/script-error.win.err")"

# A malformed settings file stops the run with one line naming the line, and a box.
SETTINGS=$'[Setup]\nUpdateServer=127.0.0.1\n' wine_run settings ''
SETTINGS=$'[Setup]\nUpdateServer=127.0.0.1\n' sim_run settings 7-sp1-x64 ''
compare_runs settings
expect_in "settings: error stream" "ValdoroSysSetup.ini line 2: unknown key UpdateServer" "$(cat "$WORK/settings.win.err")"

# ---- The Windows gates ---------------------------------------------------------------------------
# The 64-bit notice, then the window; the user closes it. No update server yet: the version
# check fails on both with 59 and the window stays.
wine_run plain ''
sim_run plain 7-sp1-x64 ''
compare_runs plain

# Windows 2000 (Wine's version for this program's name only): the first gate, before anything.
VERSIONED=Setup2000-$$.exe
APP_KEY="HKCU\\Software\\Wine\\AppDefaults\\$VERSIONED"
wine_reg() { "$WINE_RUN" reg "$@" >/dev/null 2>&1; }
at_exit "wine_reg delete '$APP_KEY' /f"
wine_reg add "$APP_KEY" /v Version /d win2k /f || fail "win2k: the program's Windows version cannot be set"
EXE_NAME=$VERSIONED wine_run win2k ''
sim_run win2k xp-sp1 ''
compare_runs win2k

# A Windows that is not Korean (Wine without the Korean locale): the language gate after the
# 64-bit notice. The simulated non-Korean PC is a 32-bit XP and shows no notice: the Windows
# transcript's first event, the notice, is left out.
WINE_PROGRAM="$(dirname "$0")/../../scripts/wine-run.sh" WINE_ENV="VALDORO_WINE_PREFIX=$WINEPREFIX VALDORO_LOCPATH= LANG=C.UTF-8 LC_ALL=C.UTF-8" \
    wine_run english ''
sim_run english non-korean ''
compare_runs english --drop-first
expect_in "english: the notice first" "64bit" "$(head -1 "$WORK/english.win.jsonl")"

# ---- The uninstall run: its question, no window ---------------------------------------------------
NO_SHOP="C:\\$DRIVE_C_FOLDER\\NoShop"
for answer in yes no; do
    wine_run "uninstall-$answer" "answer $answer"$'\n' /UNINSTALL "$NO_SHOP" Food
    sim_run "uninstall-$answer" 7-sp1-x64 "answer $answer"$'\n' /UNINSTALL "$NO_SHOP" Food
    compare_runs "uninstall-$answer"
done
# No answer in the script: the exit code for an unanswered question.
wine_run uninstall-none '' /uninstall "$NO_SHOP"
expect_rc 3 uninstall-none
sim_run uninstall-none 7-sp1-x64 '' /uninstall "$NO_SHOP"
compare_runs uninstall-none

# ---- The version check and the downloads, up to the first installer -----------------------------
# One update server serves the sample tree to both programs.
start_update_server "$SIM/update" --quiet
SETTINGS=$(settings_text)
SHOP="C:\\$DRIVE_C_FOLDER\\Shop"
INSTALL=$'tick ProgramPosCheckBox\ntype SetupFolderEdit '"$SHOP"$'\nclick SetupButton\nanswer yes\nanswer yes\nanswer yes\n'
wine_run install "$INSTALL"
sim_run install 7-sp1-x64 "$INSTALL"
compare_runs install --until-run

finish
