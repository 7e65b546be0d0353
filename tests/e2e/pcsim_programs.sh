#!/usr/bin/env bash
# Programs on a simulated PC: pcsim run of a simulated program, setup-exe, and the 7-Zip tool
# (archives are made here with Debian's 7zz, never committed).
set -euo pipefail

PCSIM=${VALDORO_PCSIM:?VALDORO_PCSIM must name the pcsim program}
SOURCE=${VALDORO_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
source "${VALDORO_SOURCE_DIR:-$(dirname "$0")/../..}/tests/e2e/lib.sh"
PC=$WORK/pc
C=$PC/drives/C

"$PCSIM" create --profile xp-sp3 "$PC" >/dev/null
mkdir -p "$C/Temp"

# --- run: a simulated program gets its Windows path, raw command line and split arguments.
cat >"$C/Temp/Tool.exe" <<'EOF'
#!/bin/sh
{
  printf 'exe=%s\n' "$VALDORO_EXE"
  printf 'cmdline=%s\n' "$VALDORO_CMDLINE"
  printf 'cwd=%s\n' "$VALDORO_CWD"
  for a in "$@"; do printf 'arg=%s\n' "$a"; done
} > "$VALDORO_PC/drives/C/Temp/seen.txt"
exit 5
EOF
run_rc "$PCSIM" run "$PC" 'C:\TEMP\tool.exe' /s -y 'two words' '-o"C:\x"'
expect_rc 5 "run of a simulated program"
expected='exe=C:\Temp\Tool.exe
cmdline=/s -y "two words" -o"C:\x"
cwd=C:\
arg=/s
arg=-y
arg=two words
arg=-oC:\x'
[[ "$(cat "$C/Temp/seen.txt")" == "$expected" ]] || fail "run: the program saw $(cat "$C/Temp/seen.txt")"

# --cwd: the program starts there, and a bare name is found there.
run_rc "$PCSIM" run --cwd 'c:\temp' "$PC" 'Tool.exe'
expect_rc 5 "run with --cwd"
grep -qxF 'cwd=C:\Temp' "$C/Temp/seen.txt" || fail "run with --cwd: $(cat "$C/Temp/seen.txt")"
run_rc "$PCSIM" run --cwd 'C:\NoSuchFolder' "$PC" 'Tool.exe'
expect_rc 1 "run with a missing --cwd"

run_rc "$PCSIM" run "$PC" 'C:\Temp\Missing.exe'
expect_rc 1 "run of a missing file"
grep -q '(error 2)' "$WORK/out" || fail "run of a missing file: $(cat "$WORK/out")"
printf 'MZ\x90\x00' >"$C/Temp/Real.exe"
run_rc "$PCSIM" run "$PC" 'C:\Temp\Real.exe'
expect_rc 1 "run of a real PE"
grep -q '(error 193)' "$WORK/out" || fail "run of a real PE: $(cat "$WORK/out")"
run_rc "$PCSIM" run "$WORK/no-pc" 'C:\Temp\Tool.exe'
expect_rc 1 "run on a missing PC folder"

# --- setup-exe: a program file on the PC that starts this build's setup.
run_rc "$PCSIM" setup-exe "$PC" 'C:\Setup\Setup.exe' --version 1.2.3.4
expect_rc 0 "setup-exe"
head -1 "$C/Setup/Setup.exe" | grep -qx '#!/bin/sh' || fail "setup-exe: not a simulated program"
grep -qx '# FileVersion: 1.2.3.4' "$C/Setup/Setup.exe" || fail "setup-exe: no version line"
run_rc "$PCSIM" setup-exe "$PC" 'C:\Setup\Bad.exe' --version 1.2.x
expect_rc 1 "setup-exe with a bad version"
[[ ! -e "$C/Setup/Bad.exe" ]] || fail "setup-exe with a bad version wrote a file"
run_rc "$PCSIM" setup-exe "$PC" 'Q:\Setup.exe'
expect_rc 1 "setup-exe onto a missing drive"
# Copied like any file, it starts again: the setup runs headless and writes its transcript.
cp "$C/Setup/Setup.exe" "$C/Temp/Copy.exe"
: >"$WORK/empty.script"
run_rc "$PCSIM" run --script "$WORK/empty.script" --transcript "$WORK/setup.jsonl" "$PC" 'C:\Temp\Copy.exe'
[[ -s "$WORK/setup.jsonl" ]] || fail "the copied setup did not run (exit $rc): $(cat "$WORK/out")"
# A folder given as the script is a script that cannot be read: exit 4, not an empty run.
run_rc "$PCSIM" run --script "$WORK" "$PC" 'C:\Temp\Copy.exe'
expect_rc 4 "the setup with a folder as its script"

# --- 7z through the sample 7za.exe and the verb itself.
cp "$SOURCE/samples/update/FTP/Update/Common/Setup/7za.exe" "$C/Temp/7za.exe"
mkdir -p "$WORK/src/Data" "$WORK/src/데이터"
echo "new a" >"$WORK/src/Data/a.txt"
echo "한글 내용" >"$WORK/src/데이터/가나다.txt"
(cd "$WORK/src" && 7zz a -bd -bso0 "$C/Temp/DB.7z" Data 데이터)
mkdir -p "$C/Out/DATA"
echo "old a" >"$C/Out/DATA/a.txt"

# A folder ending in "\" inside quotes, as the setup writes it; the tool reads it as 7-Zip does.
run_rc "$PCSIM" run "$PC" 'C:\Temp\7za.exe' x -y '-o"C:\Out\"' '"C:\Temp\DB.7z"'
expect_rc 0 "7za.exe extraction"
[[ "$(cat "$C/Out/DATA/a.txt")" == "new a" ]] || fail "7z did not replace the existing file"
[[ ! -e "$C/Out/Data" ]] || fail "7z made a second folder instead of matching DATA"
[[ "$(cat "$C/Out/데이터/가나다.txt" 2>/dev/null)" == "한글 내용" ]] || fail "7z lost the Korean entry"

# The three-blank form, into a new folder that is created.
run_rc "$PCSIM" 7z --cmdline='x -y -o"C:\New\Deep"   "C:\Temp\DB.7z"' "$PC"
expect_rc 0 "7z three-blank form"
[[ -f "$C/New/Deep/Data/a.txt" ]] || fail "7z did not create the output folder"

# A file held by a running program is not replaced.
echo "held" >"$C/Out/DATA/a.txt"
"$PCSIM" lock "$PC" 'C:\Out\DATA\a.txt' >/dev/null
run_rc "$PCSIM" 7z "$PC" x -y '-oC:\Out' 'C:\Temp\DB.7z'
expect_rc 2 "7z over a locked file"
[[ "$(cat "$C/Out/DATA/a.txt")" == "held" ]] || fail "7z replaced a locked file"
"$PCSIM" unlock "$PC" 'C:\Out\DATA\a.txt' >/dev/null

# An entry that would leave the output folder: refused, nothing written anywhere.
echo "evil" >"$WORK/evil.txt"
echo "fine" >"$WORK/fine.txt"
(cd "$WORK" && 7zz a -bd -bso0 "$C/Temp/Evil.7z" evil.txt fine.txt && 7zz rn -bd -bso0 "$C/Temp/Evil.7z" evil.txt ../evil)
mkdir -p "$C/Jail"
run_rc "$PCSIM" 7z "$PC" x -y '-oC:\Jail' 'C:\Temp\Evil.7z'
expect_rc 2 "7z with an escaping entry"
grep -q '\.\./evil' "$WORK/out" || fail "7z did not name the refused entry: $(cat "$WORK/out")"
[[ ! -e "$C/evil" && ! -e "$C/Jail/fine.txt" ]] || fail "7z wrote files from an archive with an escaping entry"

# Damaged data inside a sound archive: a stored entry that fails its CRC and a packed stream
# with a flipped byte fail with 7-Zip's exit code 2, name the file, and leave the good copy.
mkdir -p "$WORK/dmg"
printf 'intact text of the stored entry\n' >"$WORK/dmg/a.txt"
(cd "$WORK/dmg" && 7zz a -bd -bso0 -mx0 "$WORK/stored.7z" a.txt)
seq 1 20000 >"$WORK/dmg/a.txt"
(cd "$WORK/dmg" && 7zz a -bd -bso0 -mx5 "$WORK/packed.7z" a.txt)
flip() { # flip FILE OFFSET: inverts one byte
    local byte
    byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
    printf "$(printf '\\%03o' $((255 - byte)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
cp "$WORK/stored.7z" "$C/Temp/BadCrc.7z"
flip "$C/Temp/BadCrc.7z" 40 # inside the stored text, which starts after the 32-byte signature header
cp "$WORK/packed.7z" "$C/Temp/BadData.7z"
flip "$C/Temp/BadData.7z" 200
for archive in BadCrc BadData; do
    mkdir -p "$C/Good$archive"
    echo "good copy" >"$C/Good$archive/a.txt"
    run_rc "$PCSIM" 7z "$PC" x -y "-oC:\\Good$archive" "C:\\Temp\\$archive.7z"
    expect_rc 2 "7z of $archive.7z"
    grep -q "ERROR: .*Good$archive\\\\a.txt" "$WORK/out" || fail "7z of $archive.7z did not name the file: $(cat "$WORK/out")"
    ! grep -q "Everything is Ok" "$WORK/out" || fail "7z of $archive.7z reported success"
    [[ "$(cat "$C/Good$archive/a.txt")" == "good copy" ]] || fail "7z of $archive.7z replaced the good copy"
    [[ "$(ls -A "$C/Good$archive")" == "a.txt" ]] || fail "7z of $archive.7z left files: $(ls -A "$C/Good$archive")"
done

# A missing archive, a corrupt archive, a bad command line.
run_rc "$PCSIM" 7z "$PC" x -y '-oC:\Out' 'C:\Temp\Missing.7z'
expect_rc 2 "7z of a missing archive"
head -c 100 "$C/Temp/DB.7z" >"$C/Temp/Cut.7z"
run_rc "$PCSIM" 7z "$PC" x -y '-oC:\Cut' 'C:\Temp\Cut.7z'
expect_rc 2 "7z of a corrupt archive"
run_rc "$PCSIM" 7z "$PC" a -y 'C:\Temp\DB.7z'
expect_rc 7 "7z with an unsupported command"

finish
