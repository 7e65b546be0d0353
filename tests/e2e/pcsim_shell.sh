#!/usr/bin/env bash
# pcsim verbs of the shell's parts of the PC: shortcuts written and shown (and read by lnkinfo),
# firewall rules that netsh made, font files and the loaded fonts.
set -euo pipefail

PCSIM=${VALDORO_PCSIM:?VALDORO_PCSIM must name the pcsim program}
source "${VALDORO_SOURCE_DIR:-$(dirname "$0")/../..}/tests/e2e/lib.sh"

PC=$WORK/pc
"$PCSIM" create --profile xp-sp3 "$PC" >/dev/null
DESKTOP='C:\Documents and Settings\All Users\바탕 화면'

# --- mklnk writes another program's shortcut (folders made); lnk shows it; lnkinfo reads it.
run_rc_split "$PCSIM" mklnk "$PC" "$DESKTOP"'\Other\설치.lnk' --target 'C:\WINDOWS\Setup.exe' \
    --arguments '/uninstall "C:\Other\"' --working-folder 'C:\WINDOWS' --description '다른 제품'
expect_rc 0 "mklnk"
run_rc_split "$PCSIM" lnk "$PC" "$DESKTOP"'\other\설치.LNK'
expect_rc 0 "lnk"
expect_out 'target: C:\WINDOWS\Setup.exe' "lnk"
expect_out 'arguments: /uninstall "C:\Other\"' "lnk"
expect_out 'working folder: C:\WINDOWS' "lnk"
expect_out 'description: 다른 제품' "lnk"
run_rc_split lnkinfo "$PC/drives/C/Documents and Settings/All Users/바탕 화면/Other/설치.lnk"
expect_rc 0 "lnkinfo"
expect_out 'C:\WINDOWS\Setup.exe' "lnkinfo"

# --- a file that is not a link, and a missing one, exit with 1.
"$PCSIM" mkfile "$PC" 'C:\readme.lnk.txt' --text 'not a link'
run_rc_split "$PCSIM" lnk "$PC" 'C:\readme.lnk.txt'
expect_rc 1 "lnk of a text file"
run_rc_split "$PCSIM" lnk "$PC" 'C:\none.lnk'
expect_rc 1 "lnk of a missing file"
run_rc_split "$PCSIM" mklnk "$PC" 'C:\x.lnk'
expect_rc 2 "mklnk without a target"

# --- netsh run as the user would; pcsim firewall lists its rules in order.
PC7=$WORK/pc7
"$PCSIM" create --profile 7-sp1 "$PC7" >/dev/null
for dir in in out; do
    run_rc_split "$PCSIM" run "$PC7" netsh advfirewall firewall add rule 'name=발도로시스 푸드 POS' dir=$dir action=allow \
        'program=C:\Valdoro Sys\ValdoroSys.exe' enable=yes
    expect_rc 0 "netsh add rule $dir"
done
run_rc_split "$PCSIM" firewall "$PC7"
expect_rc 0 "firewall"
expect_out "$(printf 'advfirewall\tin\tallow\tany\t-\tenabled\t발도로시스 푸드 POS\tC:\\Valdoro Sys\\ValdoroSys.exe')" "firewall"
expect_out "$(printf 'advfirewall\tout\tallow')" "firewall"
run_rc_split "$PCSIM" run "$PC" netsh advfirewall firewall add rule name=x dir=in action=allow
expect_rc 1 "netsh advfirewall on XP"

# --- mkfont writes font files; pcsim fonts lists what is loaded (nothing on a new PC).
run_rc_split "$PCSIM" mkfont "$PC" 'C:\WINDOWS\Fonts\hmfmmuex.ttc' --faces 2
expect_rc 0 "mkfont"
head -c 4 "$PC/drives/C/WINDOWS/Fonts/hmfmmuex.ttc" | grep -q ttcf || fail "mkfont: not a collection"
run_rc_split "$PCSIM" fonts "$PC"
expect_rc 0 "fonts"
expect_out "WM_FONTCHANGE broadcasts: 0" "fonts"

finish
