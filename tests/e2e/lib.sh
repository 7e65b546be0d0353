# Helpers of the end-to-end scripts, sourced by each of them:
#   source "${VALDORO_SOURCE_DIR:-$(dirname "$0")/../..}/tests/e2e/lib.sh"
# A failed check is counted and the script goes on, so that one run names every fault; `finish`
# ends the script with the verdict. Nothing here changes the shell's options.

E2E_NAME=$(basename "$0" .sh)

# The script's scratch folder, removed at exit unless KEEP_WORK is set. at_exit CMD adds a command
# run first at exit (stopping a server the script started), in the order given.
WORK=$(mktemp -d "/tmp/valdoro-e2e-$E2E_NAME.XXXXXX")
e2e_exit_commands=()
at_exit() { e2e_exit_commands+=("$1"); }
e2e_on_exit() {
    local command
    for command in "${e2e_exit_commands[@]}"; do eval "$command" >/dev/null 2>&1 || true; done
    [[ -n "${KEEP_WORK:-}" ]] || rm -rf "$WORK"
}
trap e2e_on_exit EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# finish: exit 1 with the count of failed checks, or 0 with one line saying all passed.
finish() {
    if ((failures > 0)); then
        echo "$E2E_NAME: $failures check(s) failed (work folder $WORK; KEEP_WORK=1 keeps it)" >&2
        exit 1
    fi
    echo "$E2E_NAME: all checks passed"
    exit 0
}

expect_eq() { # expect_eq WHAT GOT EXPECTED
    [[ "$2" == "$3" ]] || fail "$1: got [$2], expected [$3]"
}
expect_in() { # expect_in WHAT NEEDLE TEXT
    [[ "$3" == *"$2"* ]] || fail "$1: [$2] not in: $(head -c 600 <<<"$3")"
}
expect_not_in() { # expect_not_in WHAT NEEDLE TEXT
    [[ "$3" != *"$2"* ]] || fail "$1: [$2] is in: $(head -c 600 <<<"$3")"
}

# run_rc CMD...: runs a command; its exit code in $rc, its output (both streams) in $WORK/out.
# run_rc_split CMD...: the same with the error stream apart, in $WORK/err.
run_rc() {
    rc=0
    rc_output="$WORK/out"
    "$@" >"$WORK/out" 2>&1 || rc=$?
}
run_rc_split() {
    rc=0
    rc_output="$WORK/err"
    "$@" >"$WORK/out" 2>"$WORK/err" || rc=$?
}
# expect_rc WANT WHAT: the exit code in $rc; a wrong one is shown with the start of the file
# $rc_output (the last run's output, or what the script names).
expect_rc() {
    [[ "$rc" == "$1" ]] || fail "$2: exit code $rc, expected $1 ($(head -c 600 "${rc_output:-/dev/null}"))"
}
expect_out() { # expect_out FIXED-TEXT WHAT: the last run's output contains the text
    grep -qF -- "$1" "$WORK/out" || fail "$2: output lacks '$1': $(head -c 600 "$WORK/out")"
}
expect_printed() { # expect_printed TEXT WHAT: the last run printed exactly the text
    [[ "$(cat "$WORK/out")" == "$1" ]] || fail "$2: printed '$(cat "$WORK/out")', expected '$1'"
}

# events NAME KIND FIELD...: the events of one kind in the transcript $WORK/NAME.jsonl, one line
# each, the fields joined by "|" and CR shown as \r. A "file" field is the program's file name:
# the source folder's name differs from run to run.
events() {
    python3 - "$WORK/$1.jsonl" "$2" "${@:3}" <<'EOF'
import json, sys
kind, fields = sys.argv[2], sys.argv[3:]
for line in open(sys.argv[1], encoding="utf-8"):
    e = json.loads(line)
    if e["event"] == kind:
        values = [str(e.get(f, "")).rsplit("\\", 1)[-1] if f == "file" else str(e.get(f, "")) for f in fields]
        print("|".join(values).replace("\r", "\\r"))
EOF
}

# start_update_server ROOT [options]: the update server on a free loopback port, in $PORT; it is
# stopped at exit.
start_update_server() {
    local root=$1
    shift
    rm -f "$WORK/port"
    "${VALDORO_UPDATE_SERVER:?VALDORO_UPDATE_SERVER must name the update server}" --root "$root" --port 0 \
        --port-file "$WORK/port" "$@" &
    at_exit "kill $!"
    local _
    for _ in $(seq 200); do [[ -s "$WORK/port" ]] && break; sleep 0.05; done
    PORT=$(cat "$WORK/port" 2>/dev/null || true)
    [[ -n "$PORT" ]] || fail "the update server did not start"
}

# use_setup_programs: the programs a scenario with the setup drives, from the environment CTest
# sets: $PCSIM, $BUILD (the build folder) and the setup; VALDORO_PCSIM is exported, since the
# setup starts the PC's built-in programs through it.
use_setup_programs() {
    PCSIM=${VALDORO_PCSIM:?VALDORO_PCSIM must name the pcsim program}
    BUILD=${VALDORO_BINARY_DIR:?VALDORO_BINARY_DIR must name the build folder}
    : "${VALDORO_SETUP:?VALDORO_SETUP must name the setup program}"
    export VALDORO_PCSIM
}

# stop_engines_at_exit: the SQL Server services of the PCs in $WORK stop at exit (their servers
# would outlive the script otherwise).
stop_engines_at_exit() {
    at_exit 'for pc in "$WORK"/*/; do [[ -f "$pc/profile.ini" ]] && "$PCSIM" service "$pc" MSSQLSERVER --state stopped; done'
}

# new_pc NAME PROFILE [create options...]: a new PC in $WORK/NAME, its folder in $pc.
new_pc() {
    local name=$1 profile=$2
    shift 2
    pc=$WORK/$name
    "${PCSIM:?PCSIM must name the pcsim program}" create --profile "$profile" "$@" "$pc" >/dev/null
}

# put_setup PC WINDOWS-PATH [KEY=VALUE...]: this build's setup at that path, with the settings
# file beside it when there is anything to set: the update server started by
# start_update_server (unless an UpdateServerHost is given) and the given settings.
put_setup() {
    local pc=$1 exe=$2 setting text=$'[Setup]\n'
    shift 2
    if [[ -n "${PORT:-}" && " $* " != *" UpdateServerHost="* ]]; then
        text+="UpdateServerHost=127.0.0.1:$PORT"$'\n'
    fi
    for setting in "$@"; do text+="$setting"$'\n'; done
    if [[ "$text" != $'[Setup]\n' ]]; then
        "$PCSIM" mkfile "$pc" "${exe%\\*}\\ValdoroSysSetup.ini" --text "$text" >/dev/null
    fi
    "$PCSIM" setup-exe "$pc" "$exe" >/dev/null
}
