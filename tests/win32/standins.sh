#!/usr/bin/env bash
# The Windows stand-ins under Wine (a 64-bit prefix of their own): each copy finds its entry
# by its name line, checks its switches as the simulated ones do and leaves what detection reads;
# 7za.exe extracts through the host's 7-Zip with 7-Zip's exit codes; an engine package leaves the
# MSSQLSERVER service, which serves the instance over TDS at its key's port and follows
# net stop/start to a new port; a password with ' ] ; and Hangul logs in.
#   standins.sh WINE_RUN STANDIN_EXE PCSIM
source "$(dirname "$0")/../e2e/lib.sh"
STANDIN=$2
VALDORO_HOST_PCSIM=$(realpath "$3")
export VALDORO_HOST_PCSIM
x86_64-w64-mingw32-objdump -f "$STANDIN" | grep -q "file format pei-x86-64" || { fail "$STANDIN is not x86_64"; finish; }
# A prefix of its own, made as the build's is: what the stand-ins install (an engine, the
# prerequisites, a VAN) must not change what the setup detects in the other tests' prefix.
prefix=$WORK/wine
RUN=$WORK/wine-test-run.sh
sed "s|^export VALDORO_WINE_PREFIX='[^']*'|export VALDORO_WINE_PREFIX='$prefix'|" "$1" >"$RUN"
chmod +x "$RUN"
grep -qF "VALDORO_WINE_PREFIX='$prefix'" "$RUN" || { fail "no prefix to replace in $1"; finish; }
"$RUN" wineboot -i >/dev/null 2>&1
WINEPREFIX=$prefix wineserver -w
WINEPREFIX=$prefix wineserver -p # one server for all the calls below, as for the build's prefix
C=$prefix/drive_c
at_exit "'$RUN' net stop MSSQLSERVER; WINEPREFIX='$prefix' wineserver -k"

# A copy of the program under any name, carrying its entry's name.
place() { # place ENTRY WINDOWS-FILE-NAME
    { cat "$STANDIN"; printf 'VALDORO-STANDIN:%s\n' "$1"; } >"$WORK/$2"
}
win() { (cd "$WORK" && "$RUN" "$@"); }
reg_value() { # reg_value KEY NAME: the data as reg.exe prints it (in code page 949), in the 64-bit view
    "$RUN" reg query "$1" /v "$2" /reg:64 2>/dev/null | iconv -f CP949 -t UTF-8 | tr -d '\r' |
        sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
reg_value32() { # reg_value32 KEY NAME: the same in the 32-bit view
    "$RUN" reg query "$1" /reg:32 2>/dev/null | iconv -f CP949 -t UTF-8 | tr -d '\r' |
        sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
file_version() { # the fixed file version of a host file, A.B.C.D
    python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
at = data.find(bytes.fromhex("bd04effe"))
ms, ls = (int.from_bytes(data[at + o:at + o + 4], "little") for o in (8, 12))
print(f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}" if at >= 0 else "none")
PY
}
"$RUN" reg delete 'HKLM\SOFTWARE\Microsoft\WIC' /f /reg:64 >/dev/null 2>&1
"$RUN" reg delete 'HKLM\SOFTWARE\Wow6432Node\Microsoft\WIC' /f /reg:64 >/dev/null 2>&1

# Packages: without the quiet switch an error and nothing left; with it, both views and the file.
place wic_x86_enu.exe imaging.exe
run_rc win imaging.exe /norestart
expect_rc 1 "the imaging package without /passive"
expect_out "imaging.exe: /passive is needed" "its message"
expect_eq "nothing written without /passive" "$(reg_value 'HKLM\SOFTWARE\Microsoft\WIC' Version)" ""
run_rc win imaging.exe /passive /norestart
expect_rc 0 "the imaging package with /passive"
for key in 'HKLM\SOFTWARE\Microsoft\WIC' 'HKLM\SOFTWARE\Wow6432Node\Microsoft\WIC'; do
    expect_eq "$key" "$(reg_value "$key" Version)" "7.0.6001.18000"
done
expect_eq "the codec in the 32-bit system folder" "$(file_version "$C/windows/syswow64/WindowsCodecs.dll")" "7.0.6001.18000"

# Table rows: entry, parameters, exit code, key, value, data.
while IFS='|' read -r entry params code key value data; do
    place "$entry" "$entry"
    # shellcheck disable=SC2086
    run_rc win "$entry" $params
    expect_rc "$code" "$entry $params"
    [[ -z "$key" ]] || expect_eq "$entry: $key $value" "$(reg_value "$key" "$value")" "$data"
done <<'ROWS'
MDAC_TYP.exe|/q /C:"setup /QNT"|0|HKLM\SOFTWARE\Microsoft\DataAccess|FullInstallVer|2.81.1117.0
Setup2.exe||0|HKLM\SOFTWARE\VANModule\KSNET\Drivers|Setup2|0x1
VistaFont_KOR.exe|/q|0|HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Fonts|맑은 고딕 (TrueType)|malgun.ttf
WindowsServer2003.WindowsXP-KB926139-v2-x64-ENU.exe|/norestart|1|||
WindowsServer2003.WindowsXP-KB926139-v2-x64-ENU.exe|/quiet /norestart|0|HKLM\SOFTWARE\Wow6432Node\Microsoft\PowerShell\1|Install|0x1
install_flash_player.exe|-install|0|||
ROWS
[[ -f "$C/windows/Fonts/malgun.ttf" ]] || fail "the font file is not in the fonts folder"
expect_eq "PowerShell's program" "$(file_version "$C/windows/syswow64/WindowsPowerShell/v1.0/powershell.exe")" "6.0.6000.16386"
# A remover a package places is the same program under its own entry.
"$RUN" reg add 'HKLM\SOFTWARE\SoftForum\TillConsole' /v Installed /t REG_DWORD /d 1 /f /reg:64 >/dev/null
place TillConsole.exe console.exe
run_rc win console.exe -u
expect_rc 0 "the SoftForum console -u"
expect_eq "its key is gone" "$(reg_value 'HKLM\SOFTWARE\SoftForum\TillConsole' Installed)" ""

# An in-process server: inproc.dll with the simulated PC's stand-in text registers its class
# where a 32-bit control does, and removes it again.
{ cat "$(dirname "$STANDIN")/inproc.dll"; printf '\nVALDORO-INPROC-SERVER\nclass {5E7A1B22-9C3D-4F60-8A17-2D4E6F8A0B13} Test.Control 시험 컨트롤\n'; } >"$WORK/Test.ocx"
run_rc win regsvr32 /s Test.ocx
expect_rc 0 "regsvr32 of the control"
expect_eq "its ProgID's class" "$(reg_value32 'HKCR\Test.Control\CLSID' '(기본)')" "{5E7A1B22-9C3D-4F60-8A17-2D4E6F8A0B13}"
run_rc win regsvr32 /s /u Test.ocx
expect_rc 0 "regsvr32 /u of the control"
expect_eq "its ProgID after /u" "$(reg_value32 'HKCR\Test.Control\CLSID' '(기본)')" ""

# 7za.exe: a real extraction by the host's 7-Zip, into a quoted folder ending in "\".
mkdir -p "$WORK/src/VANDriver"
printf 'one\r\n' >"$WORK/src/KSNET.reg"
printf 'two' >"$WORK/src/VANDriver/Setup1.exe"
(cd "$WORK/src" && 7zz a -t7z -bso0 -bsp0 "$WORK/KSNET.7z" -- . >/dev/null)
place 7za.exe 7za.exe
rm -rf "$C/Temp/out dir"
run_rc win 7za.exe x -y '-oC:\Temp\out dir\' KSNET.7z
expect_rc 0 "7za x"
expect_out "Everything is Ok" "7-Zip's own message"
expect_eq "an extracted file" "$(cat "$C/Temp/out dir/VANDriver/Setup1.exe" 2>&1)" "two"
run_rc win 7za.exe x -y '-oC:\Temp\out' missing.7z
expect_rc 2 "7za x of a missing archive"
expect_out "ERROR: The system cannot find the file specified: missing.7z" "its message"
head -c 40 "$WORK/KSNET.7z" >"$WORK/cut.7z"
run_rc win 7za.exe x -y '-oC:\Temp\cut' cut.7z
expect_rc 2 "7za x of a cut archive"
run_rc win 7za.exe a new.7z
expect_rc 7 "7za a (not supported)"

# The engine: prerequisites first, then the instance as a service serving TDS on 127.0.0.1.
place SQLEXPRWT_x64_KOR.exe engine.exe
run_rc win engine.exe /QS /ACTION=Install
expect_rc 1 "the engine without the license switch"
expect_out "engine.exe: the license terms must be accepted with /IACCEPTSQLSERVERLICENSETERMS" "its message"
place dotnetfx35.exe dotnet.exe
place WindowsServer2003-KB942288-v4-x64.exe msi45.exe
run_rc win dotnet.exe /passive
run_rc win msi45.exe /quiet
password="p'a]s;s한글"
run_rc win engine.exe /QS /IACCEPTSQLSERVERLICENSETERMS /ACTION=Install /SECURITYMODE=SQL "/SAPWD=$password" /TCPENABLED=1
expect_rc 0 "the engine with its switches"
expect_in "the service runs" "RUNNING" "$("$RUN" sc query MSSQLSERVER 2>&1)"
instance='HKLM\SOFTWARE\Microsoft\Microsoft SQL Server'
expect_eq "InstalledInstances" "$(reg_value "$instance" InstalledInstances)" "MSSQLSERVER"
login() { # login PORT PASSWORD: the engine's version as sa
    printf 'SELECT SERVERPROPERTY(\x27ProductVersion\x27)\ngo\n' |
        TDSVER=7.3 tsql -H 127.0.0.1 -p "$1" -U sa -P "$2" 2>&1
}
expect_in "sa logs in at 1433 with ' ] ; and Hangul" "10.50" "$(login 1433 "$password")"
expect_not_in "a wrong password" "10.50" "$(login 1433 "wrong")"
# The setup's port step: the key, then net stop and start; the server reads the key at start.
"$RUN" reg add "$instance\\MSSQL10_50.MSSQLSERVER\\MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll" /v TcpPort /d 4171 /f /reg:64 >/dev/null
run_rc "$RUN" net stop MSSQLSERVER
expect_rc 0 "net stop"
expect_not_in "nothing listens after net stop" "10.50" "$(login 1433 "$password")"
run_rc "$RUN" net start MSSQLSERVER
expect_rc 0 "net start"
# Wine's net start returns at the start request; the service says when it runs.
for _ in $(seq 100); do
    "$RUN" sc query MSSQLSERVER 2>/dev/null | grep -q RUNNING && break
    sleep 0.2
done
expect_in "sa logs in at the new port 4171" "10.50" "$(login 4171 "$password")"
finish
