#!/usr/bin/env bash
# The VAN module step on a simulated XP SP3 PC with the bundled update server:
# - KIS with the SoftForum module: the security builds replace the plain libraries in the system
#   and the program folder, the installer's window is answered, the restart follows the
#   completion message; a library that was in the system folder before is not put on the
#   module's file list, so removing the module later (by installing another) leaves it.
# - NICE: its .NET interop assembly is taken out of both folders again.
# - KSNET: the driver installers of its "VANDriver" folder run, and that folder leaves the
#   system folder but stays in the program folder.
set -euo pipefail

SOURCE=${VALDORO_SOURCE_DIR:?VALDORO_SOURCE_DIR must name the source folder}
source "$SOURCE/tests/e2e/lib.sh"
use_setup_programs

SETUP='C:\Setup\FoodSetup.exe'
ARCHIVES=$SOURCE/samples/update/FTP/Update/Common/Setup
start_update_server "$BUILD/update" --quiet

new_pc pc xp-sp3
PC=$pc
SYS=$PC/drives/C/WINDOWS/system32
APP="$PC/drives/C/Program Files/ValdoroSys/FoodPOS"
put_setup "$PC" "$SETUP"

# van NAME VAN [SECURITY]: the setup with the VAN module alone.
van() {
    printf '%s\n' 'tick VanModuleCheckBox' "select VanModuleComboBox $2" "select VanSecurityModuleComboBox ${3:-0}" \
        'click SetupButton' >"$WORK/$1.script"
    "$PCSIM" run "$PC" --script "$WORK/$1.script" --transcript "$WORK/$1.jsonl" "$SETUP" >"$WORK/$1.out" 2>&1 ||
        fail "$1: exit code $?"
}

# ---- KIS with SoftForum ---------------------------------------------------------------------
"$PCSIM" mkfile "$PC" 'C:\WINDOWS\system32\KISVan.dll' --text 'another product' >/dev/null
van kis 5 1
expect_eq "kis: messages" "$(events "kis" messagebox text)" \
"발도로시스 푸드 설치가 완료 되었습니다.
지금 'Microsoft Windows'를 재시작 해야합니다.\\r열려있는 모든 프로그램을 닫고 '확인'을 눌러 주십시오."
"$PCSIM" restart-request "$PC" >/dev/null 2>&1 || fail "kis: no restart asked for"
for folder in "$SYS" "$APP"; do
    for lib in Kisvan32 TestKisvan32; do
        cmp -s "$folder/$lib.dll" "$ARCHIVES/KIS.7z.src/${lib}S.dll" || fail "kis: $folder/$lib.dll is not the security build"
    done
done
expect_eq "kis: file list" "$(iconv -f CP949 -t UTF-8 "$SYS/ValdoroDineVANList.ini" | tr -d '\r' | sort)" \
"C:\\WINDOWS\\system32\\KIS.reg
C:\\WINDOWS\\system32\\Kisvan32.dll
C:\\WINDOWS\\system32\\Kisvan32S.dll
C:\\WINDOWS\\system32\\TestKisvan32.dll
C:\\WINDOWS\\system32\\TestKisvan32S.dll
[KIS]"
[[ "$(head -c 7 "$SYS/ValdoroDineVANList.ini" | tr '\r\n' 'RN')" == "[KIS]RN" ]] || fail "kis: the list does not start with [KIS] and CR LF"
expect_eq "kis: marker" "$("$PCSIM" reg query "$PC" 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Audio' --value FDV)" \
    "4294967295"

# ---- NICE after KIS: the earlier module goes by its list; the interop assembly is removed ------
"$PCSIM" reboot "$PC" >/dev/null 2>&1
van nice 9
expect_eq "nice: messages" "$(events "nice" messagebox text)" "발도로시스 푸드 설치가 완료 되었습니다."
for lib in Kisvan32.dll TestKisvan32S.dll KIS.reg; do
    [[ -e "$SYS/$lib" ]] && fail "nice: the earlier module's $lib stays"
done
[[ -f "$SYS/KISVan.dll" ]] || fail "nice: the library that was there before the KIS module is gone"
for folder in "$SYS" "$APP"; do
    [[ -e "$folder/Interop.VanLib.dll" ]] && fail "nice: $folder/Interop.VanLib.dll stays"
done
[[ -f "$SYS/NICEVan.dll" ]] || fail "nice: its library is missing"

# ---- KSNET: driver installers --------------------------------------------------------------
van ksnet 8
for setup in Setup1 Setup2; do
    expect_eq "ksnet: $setup ran" "$("$PCSIM" reg query "$PC" 'HKLM\SOFTWARE\VANModule\KSNET\Drivers' --value $setup 2>&1)" 1
done
[[ -e "$SYS/VANDriver" ]] && fail "ksnet: the driver folder stays in the system folder"
[[ -f "$APP/VANDriver/Setup1.exe" ]] || fail "ksnet: the driver folder's copy in the program folder is gone"

finish
