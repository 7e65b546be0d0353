#!/usr/bin/env bash
# pcsim create, profile, ls and mkfile: what they make, print and exit with, including the
# refusals (bad arguments 2; missing PC folder, corrupt state store, failed operation 1).
set -euo pipefail

PCSIM=${VALDORO_PCSIM:?VALDORO_PCSIM must name the pcsim program}
source "${VALDORO_SOURCE_DIR:-$(dirname "$0")/../..}/tests/e2e/lib.sh"
expect_one_error_line() { # expect_one_error_line WHAT
    [[ $(wc -l <"$WORK/err") == 1 ]] || fail "$1: stderr is not one line: $(cat "$WORK/err")"
}

# --- create with options, then profile shows them.
PC=$WORK/pc
run_rc_split "$PCSIM" create --profile 7-sp1-x64 --computer-name kasse-2 --user-name 점장 --drive E:fixed \
    --drive D:missing "$PC"
expect_rc 0 "create"
run_rc_split "$PCSIM" profile "$PC"
expect_rc 0 "profile"
for line in "name=7-sp1-x64" "major_version=6" "minor_version=1" "build_number=7601" "processor_architecture=9" \
    "default_language=0x0412" "ansi_code_page=949" "computer_name=kasse-2" "user_name=점장" \
    'program_files_folder=C:\Program Files (x86)' 'temp_folder=C:\Users\점장\AppData\Local\Temp' \
    "drives=C:fixed E:fixed"; do
    expect_out "$line" "profile"
done
[[ -d "$PC/drives/E" ]] || fail "create: fixed drive E: has no folder"
[[ -f "$PC/state.db" ]] || fail "create: no state store"

# --- ls: a folder, a pattern in any letter case, a missing folder, a CD-ROM without a disc.
run_rc_split "$PCSIM" ls "$PC" 'c:\WINDOWS\system32'
expect_rc 0 "ls folder"
expect_out "kernel32.dll" "ls folder"
expect_out "msi.dll" "ls folder"
run_rc_split "$PCSIM" ls "$PC" 'C:\'
expect_out "<DIR>  Users" "ls root"
run_rc_split "$PCSIM" ls "$PC" 'C:\Windows\System32\K*.DLL'
expect_rc 0 "ls pattern"
expect_out "kernel32.dll" "ls pattern"
grep -q "msi.dll" "$WORK/out" && fail "ls pattern: msi.dll does not match K*.DLL"
run_rc_split "$PCSIM" ls "$PC" 'C:\Nowhere\*.*'
expect_rc 1 "ls of a missing folder"
expect_one_error_line "ls of a missing folder"
grep -q "error 3" "$WORK/err" || fail "ls of a missing folder: not error 3: $(cat "$WORK/err")"

# --- mkfile: versioned images (both kinds), text, and they list with their sizes.
BINN='C:\Program Files (x86)\Microsoft SQL Server\100\Tools\Binn'
run_rc_split "$PCSIM" mkfile "$PC" --version 2009.100.1600.1 "$BINN\\SQLSVC.DLL"
expect_rc 0 "mkfile --version"
run_rc_split "$PCSIM" mkfile "$PC" --version 10.0.0.1 --x64 'C:\Windows\System32\native.dll'
expect_rc 0 "mkfile --x64"
run_rc_split "$PCSIM" mkfile "$PC" 'C:\메모.txt' --text "안녕"
expect_rc 0 "mkfile --text"
HOST="$PC/drives/C/Program Files (x86)/Microsoft SQL Server/100/Tools/Binn/SQLSVC.DLL"
[[ -f "$HOST" ]] || fail "mkfile: $HOST missing"
[[ $(head -c 2 "$HOST") == "MZ" ]] || fail "mkfile: not a PE image"
grep -qa "2009.100.1600.1" <(tr -d '\0' <"$HOST") || fail "mkfile: version string missing from the image"
[[ $(cat "$PC/drives/C/메모.txt") == "안녕" ]] || fail "mkfile --text: wrong contents"
run_rc_split "$PCSIM" ls "$PC" 'C:\*.txt'
expect_out "6  메모.txt" "ls of the text file (size 6)"
if command -v x86_64-w64-mingw32-objdump >/dev/null; then
    x86_64-w64-mingw32-objdump -p "$PC/drives/C/Windows/System32/native.dll" | grep "PE32+" >/dev/null ||
        fail "mkfile --x64: objdump does not see a PE32+ image"
fi

# --- bad arguments: exit 2.
run_rc_split "$PCSIM" create --profile xp-sp4 "$WORK/other"
expect_rc 2 "create with an unknown profile"
run_rc_split "$PCSIM" create "$WORK/other"
expect_rc 2 "create without a profile"
run_rc_split "$PCSIM" create --profile xp-sp3 --drive E:floppy "$WORK/other"
expect_rc 2 "create with a bad drive type"
run_rc_split "$PCSIM" mkfile "$PC" --version 1.2.3 'C:\x.dll'
expect_rc 2 "mkfile with a three-part version"
run_rc_split "$PCSIM" mkfile "$PC" --x64 'C:\x.dll'
expect_rc 2 "mkfile --x64 without --version"
run_rc_split "$PCSIM" mkfile "$PC" --version 1.2.3.4 --text hi 'C:\x.dll'
expect_rc 2 "mkfile with both --version and --text"
run_rc_split "$PCSIM" ls "$PC"
expect_rc 2 "ls without a path"
[[ -e "$WORK/other" ]] && fail "a refused create left $WORK/other behind"

# --- refusals of the PC or the operation: exit 1, one line on stderr.
run_rc_split "$PCSIM" create --profile xp-sp3 "$PC"
expect_rc 1 "create over an existing PC"
expect_one_error_line "create over an existing PC"
run_rc_split "$PCSIM" profile "$WORK/missing"
expect_rc 1 "profile of a missing PC folder"
expect_one_error_line "profile of a missing PC folder"
for verb in ls mkfile; do
    run_rc_split "$PCSIM" "$verb" "$WORK/missing" 'C:\x'
    expect_rc 1 "$verb on a missing PC folder"
    expect_one_error_line "$verb on a missing PC folder"
done
run_rc_split "$PCSIM" mkfile "$PC" 'C:\bad|name.txt' --text x
expect_rc 1 "mkfile with an invalid name"
grep -q "error 123" "$WORK/err" || fail "mkfile with an invalid name: not error 123: $(cat "$WORK/err")"
run_rc_split "$PCSIM" mkfile "$PC" 'Q:\x.txt' --text x
expect_rc 1 "mkfile on a missing drive"

# A corrupt state store is reported, not used.
BROKEN=$WORK/broken
"$PCSIM" create --profile xp-sp3 "$BROKEN" >/dev/null
rm -f "$BROKEN"/state.db-wal "$BROKEN"/state.db-shm
head -c 4096 /dev/urandom >"$BROKEN/state.db"
run_rc_split "$PCSIM" ls "$BROKEN" 'C:\'
expect_rc 1 "ls with a corrupt state store"
expect_one_error_line "ls with a corrupt state store"

# A hand-broken profile names its line.
printf 'name=x\nmajor_version=six\n' >"$BROKEN/profile.ini"
run_rc_split "$PCSIM" profile "$BROKEN"
expect_rc 1 "profile with a broken profile.ini"
grep -q "line 2" "$WORK/err" || fail "broken profile.ini: the error does not name line 2: $(cat "$WORK/err")"

# --- every ready-made profile creates.
run_rc_split "$PCSIM" profiles
expect_rc 0 "profiles"
mapfile -t profiles <"$WORK/out"
for profile in xp-sp1 xp-sp3 7-sp1-x64 10 non-korean; do
    [[ " ${profiles[*]} " == *" $profile "* ]] || fail "profiles: $profile is not listed: ${profiles[*]}"
done
for profile in "${profiles[@]}"; do
    run_rc_split "$PCSIM" create --profile "$profile" "$WORK/all/$profile"
    expect_rc 0 "create --profile $profile"
done

finish
