#!/usr/bin/env bash
# The README's main job, installation and removal, on Windows XP SP3 with SQL Server 2008 R2 and
# on Windows 7 SP1 x64 with SQL Server 2012: the installation completes with the database
# attached and served, and the removal leaves exactly the database folder and the setup copy of
# what the product installed (the prerequisites, the engine and its port rule stay).
set -euo pipefail

: "${VALDORO_PCSIM:?VALDORO_PCSIM must name the pcsim program}"
BUILD=${VALDORO_BINARY_DIR:?VALDORO_BINARY_DIR must name the build folder}
SOURCE=${VALDORO_SOURCE_DIR:?VALDORO_SOURCE_DIR must name the source folder}
PCSIM=$VALDORO_PCSIM
source "$SOURCE/tests/e2e/lib.sh"
works=()
at_exit '[[ -n "${KEEP_WORK:-}" ]] || for w in "${works[@]}"; do rm -rf "$w"; done'

# The Windows 7 run adds the SoftCamp security module, whose installer waits for its OK.
for variant in "xp-sp3 1 0 WINDOWS" "7-sp1-x64 0 2 Windows"; do
    read -r profile edition security windows <<<"$variant"
    rc=0
    out=$(PROFILE=$profile EDITION=$edition SECURITY=$security MAIN_JOB_NO_BUILD=1 BUILD_DIR="$BUILD" \
        bash "$SOURCE/scripts/main-job.sh" --uninstall 2>&1) || rc=$?
    pc=$(sed -n 's/^=== Exit code: .*; the simulated PC stays in //p' <<<"$out")
    [[ -n "$pc" ]] && works+=("$(dirname "$pc")")
    expect_eq "$profile: exit code" "$rc" 0
    [[ -d "$pc" ]] || { fail "$profile: no PC folder in the output: $out"; continue; }

    # The installation, as the summary shows it.
    expect_in "$profile: completion" "[box] 발도로시스 푸드 설치가 완료 되었습니다." "$out"
    expect_in "$profile: database served" "port 4171 (listening)" "$out"
    expect_in "$profile: database attached" "      file C:\\ValdoroSys\\Data\\Orvanti_data.mdf" "$out"
    expect_in "$profile: shortcut read by lnkinfo" "Local path			: C:\\ValdoroSys\\ValdoroSys.exe" "$out"
    expect_in "$profile: the product's control registered where it landed" \
        '\InprocServer32: @="C:\\ValdoroSys\\DLL\\Report.ocx"' "$out"
    if [[ $security == 2 ]]; then
        expect_in "$profile: the security module's installer ran" "[run] SCSKFPInst.exe usenewps2" "$out"
        # The installer switches the module on only when its OK is pressed; unanswered it gives
        # up after a minute, and the setup goes on either way.
        installed=$(grep -A3 'SoftCamp\\SecureKeyStroke\]$' "$(dirname "$pc")/HKEY_LOCAL_MACHINE-installed.txt" || true)
        expect_in "$profile: the watcher pressed the security installer's OK" '"Mode"="usb"' "$installed"
    fi
    expect_in "$profile: removal" "[box] 발도로시스 푸드 프로그램 제거가 완료되었습니다." "$out"

    # What stays: the database folder with its files, and the setup copy.
    expect_eq "$profile: installation folder after removal" \
        "$(cd "$pc/drives/C/ValdoroSys" && find . | sort | tr '\n' ' ')" \
        ". ./Data ./Data/Orvanti_Log.ldf ./Data/Orvanti_data.mdf "
    [[ -f "$pc/drives/C/$windows/FoodSetup.exe" ]] || fail "$profile: the setup copy is gone"
    links=$(find "$pc/drives/C" -name '*.lnk' -path '*발도로시스*' | wc -l)
    expect_eq "$profile: shortcuts left" "$links" 0
    # The setup is a 32-bit program: on a 64-bit PC its keys live in the 32-bit view.
    for key in 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\ValdoroSys' \
        'HKLM\SOFTWARE\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall\ValdoroSys'; do
        "$PCSIM" reg query "$pc" "$key" >/dev/null 2>&1 && fail "$profile: $key stays"
    done
    # The controls of the product and of the VAN module are unregistered.
    for clsid in '{5E7A1B22-9C3D-4F60-8A17-2D4E6F8A0B13}' '{8C2D4F10-2A3B-4E5F-9A61-0B7C3D2E1F40}'; do
        for classes in 'HKLM\SOFTWARE\Classes' 'HKLM\SOFTWARE\Wow6432Node\Classes'; do
            "$PCSIM" reg query "$pc" "$classes\CLSID\$clsid" >/dev/null 2>&1 && fail "$profile: $clsid stays registered"
        done
    done
    # The product key keeps its other values; its "path" goes.
    for key in 'HKLM\SOFTWARE\ValdoroSys\ValdoroDine' 'HKLM\SOFTWARE\Wow6432Node\ValdoroSys\ValdoroDine'; do
        "$PCSIM" reg query "$pc" "$key" --value path >/dev/null 2>&1 && fail "$profile: $key path stays"
    done
    rules=$("$PCSIM" firewall "$pc" | grep -vc "Microsoft SQL Server" || true)
    expect_eq "$profile: firewall rules of the programs left" "$rules" 0
done

finish
