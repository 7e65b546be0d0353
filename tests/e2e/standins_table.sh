#!/usr/bin/env bash
# The sample tree's installer stand-ins are made from the stand-ins' table: each program file
# is exactly the table's script for its name, every entry but the removers a package places is
# served, and a stand-in run through its script does what its entry says.
source "${VALDORO_SOURCE_DIR:-$(dirname "$0")/../..}/tests/e2e/lib.sh"
P=${VALDORO_PCSIM:?}
TREE=${VALDORO_SOURCE_DIR:?}/samples/update

declare -A served=()
while IFS= read -r -d '' file; do
    name=$(basename "$file")
    served[$name]=1
    expected=$("$P" standin --script "$name" 2>&1) || { fail "$file: no entry in the table"; continue; }
    expect_eq "$file" "$(cat "$file")" "$expected"
done < <(find "$TREE" -type f \( -iname '*.exe' -o -iname '*.msu' \) -print0)
while IFS=$'\t' read -r name _; do
    case $name in TillConsole.exe | UnSCSKPOS.exe) continue ;; esac # placed by their installers
    [[ -n "${served[$name]:-}" ]] || fail "the table's $name is not in the sample tree"
done < <("$P" standin --list)

# Through the PC: the switch is checked as the package checks it, then keys in both views on x64
# and a versioned file in the 32-bit program's system folder.
PC=$WORK/pc
"$P" create --profile xp-x64 "$PC" >/dev/null
"$P" mkfile "$PC" 'C:\Temp\wic.exe' --text "$(cat "$TREE/FTP/Update/Common/Setup/wic_x86_enu.exe")" >/dev/null
run_rc "$P" run "$PC" 'C:\Temp\wic.exe' /norestart
expect_rc 1 "without /passive"
expect_out "wic.exe: /passive is needed" "the package's message names the program"
run_rc "$P" run "$PC" 'C:\Temp\wic.exe' /passive /norestart
expect_rc 0 "with /passive"
for key in 'HKLM\SOFTWARE\Microsoft\WIC' 'HKLM\SOFTWARE\Wow6432Node\Microsoft\WIC'; do
    expect_eq "$key Version" "$("$P" reg query "$PC" "$key" --value Version)" "7.0.6001.18000"
done
system=$("$P" profile "$PC" | sed -n 's/^system_folder=//p')
expect_in "WindowsCodecs.dll" "WindowsCodecs.dll" "$("$P" ls "$PC" "$system")"
finish
