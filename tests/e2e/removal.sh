#!/usr/bin/env bash
# Removal of an installation whose files are in use: the program "ValdoroSys.exe" and a file
# named "50%할인.txt" are held open, so the removal leaves them to the delayed-deletion batch file
# (CP949, every % doubled) that RunOnce starts at the next logon; the message about undeleted
# files comes before the completion message. After `pcsim reboot` exactly those two files and
# the batch file are gone, and a file whose name a single % would have named stays. Then the
# removal of the VAN module alone with its library in use: the message, the window closes, no
# batch file.
set -euo pipefail

PCSIM=${VALDORO_PCSIM:?VALDORO_PCSIM must name the pcsim program}
: "${VALDORO_SETUP:?VALDORO_SETUP must name the setup program}"
export VALDORO_PCSIM
source "${VALDORO_SOURCE_DIR:-$(dirname "$0")/../..}/tests/e2e/lib.sh"
PC=$WORK/pc
C=$PC/drives/C

new_pc pc xp-sp3
put_setup "$PC" 'C:\WINDOWS\FoodSetup.exe'
for file in 'ValdoroSys.exe' '50%할인.txt' 'Config.ini' 'DLL\ValdoroCommon.dll' 'Data\Orvanti_data.mdf'; do
    "$PCSIM" mkfile "$PC" "C:\\ValdoroSys\\$file" --text "$file" >/dev/null
done
# What the installation recorded: the product key's folder and the uninstall entry's.
"$PCSIM" reg set "$PC" 'HKLM\SOFTWARE\ValdoroSys\ValdoroDine' path --data 'C:\ValdoroSys\' >/dev/null
"$PCSIM" reg set "$PC" 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\ValdoroSys' InstallLocation \
    --data 'C:\ValdoroSys\' >/dev/null
"$PCSIM" lock "$PC" 'C:\ValdoroSys\ValdoroSys.exe' >/dev/null
"$PCSIM" lock "$PC" 'C:\ValdoroSys\50%할인.txt' >/dev/null

printf 'answer yes\n' >"$WORK/remove.script"
rc=0
"$PCSIM" run "$PC" --script "$WORK/remove.script" --transcript "$WORK/remove.jsonl" \
    'C:\WINDOWS\FoodSetup.exe' /uninstall 'C:\ValdoroSys\' Food >"$WORK/remove.out" 2>&1 || rc=$?
expect_eq "removal exit code" "$rc" 0
expect_eq "removal messages" "$(events "remove" messagebox text)" \
"발도로시스 푸드 프로그램을 제거하시겠습니까?
발도로시스 푸드 프로그램 제거 도중 일부 파일이 삭제되지 않았습니다.\\r재부팅하면 지워지지만 지워지지 않을 경우 수동으로 제거하십시오.
발도로시스 푸드 프로그램 제거가 완료되었습니다."
expect_eq "what the removal left" "$(cd "$C/ValdoroSys" && find . -type f | sort | tr '\n' ' ')" \
    "./50%할인.txt ./Data/Orvanti_data.mdf ./ValdoroSys.exe "
[[ -f "$C/WINDOWS/ValdoroDel.bat" ]] || fail "no batch file"
expect_eq "batch file (CP949)" "$(iconv -f CP949 -t UTF-8 "$C/WINDOWS/ValdoroDel.bat" | tr -d '\r')" \
'del "C:\ValdoroSys\50%%할인.txt"
del "C:\ValdoroSys\ValdoroSys.exe"
del "C:\WINDOWS\ValdoroDel.bat"'
grep -q $'\r$' "$C/WINDOWS/ValdoroDel.bat" || fail "batch lines do not end with CR LF"
expect_eq "RunOnce value" "$("$PCSIM" reg query "$PC" 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\RunOnce' \
    --value ValdoroDel.bat)" '"C:\WINDOWS\ValdoroDel.bat"'

# A file that "del 50%할인.txt" would name if the % were not doubled.
"$PCSIM" mkfile "$PC" 'C:\ValdoroSys\50할인.txt' --text decoy >/dev/null
rc=0
"$PCSIM" reboot "$PC" >"$WORK/reboot.out" 2>&1 || rc=$?
expect_eq "reboot exit code" "$rc" 0
expect_eq "after the next logon" "$(cd "$C/ValdoroSys" && find . -type f | sort | tr '\n' ' ')" \
    "./50할인.txt ./Data/Orvanti_data.mdf "
[[ -e "$C/WINDOWS/ValdoroDel.bat" ]] && fail "the batch file did not delete itself"
"$PCSIM" reg query "$PC" 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\RunOnce' --value ValdoroDel.bat \
    >/dev/null 2>&1 && fail "the RunOnce value stays"

# ---- The VAN module alone, its library in use -------------------------------------------------
"$PCSIM" mkfile "$PC" 'C:\WINDOWS\system32\KICCVan.dll' --text library >/dev/null
"$PCSIM" mkfile "$PC" 'C:\WINDOWS\system32\ValdoroDineVANList.ini' \
    --text $'[KICC]\r\nC:\\WINDOWS\\system32\\KICCVan.dll\r\n' >/dev/null
"$PCSIM" lock "$PC" 'C:\WINDOWS\system32\KICCVan.dll' >/dev/null
put_setup "$PC" 'C:\Setup\FoodSetup.exe' UpdateServerHost=127.0.0.1:9
printf '%s\n' 'tick VanModuleCheckBox' 'select VanModuleComboBox 4' 'click SetupButton' >"$WORK/van.script"
rc=0
"$PCSIM" run "$PC" --script "$WORK/van.script" --transcript "$WORK/van.jsonl" 'C:\Setup\FoodSetup.exe' \
    >"$WORK/van.out" 2>&1 || rc=$?
expect_eq "VAN run exit code" "$rc" 0
expect_eq "VAN run message" "$(events "van" messagebox text | tail -1)" \
    "기존 VAN 모듈이 사용 중이어서 새로 설치할 수 없습니다.\\r재부팅 후 다시 설치하여 주십시오."
grep -q '"state":"closed"' "$WORK/van.jsonl" || fail "the window did not close"
[[ -e "$C/WINDOWS/ValdoroDel.bat" ]] && fail "a VAN-only removal wrote a batch file"
[[ -f "$C/WINDOWS/system32/KICCVan.dll" ]] || fail "the library in use is gone"

finish
