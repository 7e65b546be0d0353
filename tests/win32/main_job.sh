#!/usr/bin/env bash
# The main job by the Windows program under Wine, checked against the simulated PC's run of the
# same user script on the same Windows (XP x64): the same messages and programs with the same
# parameters in the same order, the same registry values and files of the product, the removal;
# and the product login logs in afterwards with a password holding ' ] ; and Hangul.
#   main_job.sh HOST_BUILD WINDOWS_BUILD
#
# Where Wine differs from the simulated PC, and why (removed from both sides before comparing):
#  - the sysadmin account the engine gets (COMPUTER\user): the prefix's computer and user are
#    the host's, the simulated PC's are POS01\Owner;
#  - the temporary folder: Wine's profile folder (C:\users\USER\Temp) is Vista's layout, the
#    simulated XP's is under "Documents and Settings";
#  - the firewall message: Wine has no firewall (its netsh is a stub), so the setup says it
#    cannot open it, where the simulated PC's firewall takes the rules;
#  - letter case of paths and registry keys: Wine writes "Software", "windows";
#  - the system folder: the 64-bit build under Wine names SysWOW64, the folder the shipped
#    32-bit program's "system32" is redirected to (platform/win32/System.cpp);
#  - a 32-bit control's class: Windows and Wine keep it in the 32-bit view of the classes
#    (Software\Wow6432Node\Classes, also seen as Software\Classes\Wow6432Node); the simulated
#    PC keeps classes in one view;
#  - the restart: the simulated PC restarts by `pcsim reboot`; Wine restarts by itself when the
#    setup asks (its ExitWindowsEx runs RunOnce at once): both show the resumed run's messages.
source "$(dirname "$0")/../e2e/lib.sh"
HOST_BUILD=$(realpath "$1") WINDOWS_BUILD=$(realpath "$2")
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
PASSWORD="p'a]s;s한글"

(cd "$SOURCE" && PROFILE=xp-x64 MAIN_JOB_NO_BUILD=1 BUILD_DIR="$HOST_BUILD" \
    bash scripts/main-job.sh --uninstall) >"$WORK/sim.out" 2>&1 || fail "the simulated PC's main job: $(tail -5 "$WORK/sim.out")"
(cd "$SOURCE" && MAIN_JOB_NO_BUILD=1 BUILD_DIR="$HOST_BUILD" WINDOWS_BUILD_DIR="$(dirname "$WINDOWS_BUILD")" \
    DB_PASSWORD="$PASSWORD" bash scripts/main-job.sh --windows --uninstall) >"$WORK/wine.out" 2>&1 ||
    fail "the main job under Wine: $(tail -5 "$WORK/wine.out")"

# The jobs keep their PC and prefix for a person to look at; a test run leaves nothing.
for kept in "$(sed -n 's|.*the simulated PC stays in \(.*\)/pc$|\1|p' "$WORK/sim.out")" \
            "$(sed -n 's|.*the prefix stays in \(.*\)/wine$|\1|p' "$WORK/wine.out")"; do
    [[ "$kept" == /tmp/valdoro-main-job* ]] && at_exit "rm -rf '$kept'"
done

normalize() {
    python3 -c '
import re, sys
for line in sys.stdin:
    line = line.rstrip("\n").lower()
    if "방화벽 환경이 잘못되어" in line:
        continue
    line = re.sub(r"/sqlsysadminaccounts=\"[^\"]*\"", "/sqlsysadminaccounts=ACCOUNT", line)
    line = re.sub(r"c:\\documents and settings\\[^\\]*\\local settings\\temp\\", "%temp%\\\\", line)
    line = line.replace("c:\\windows\\syswow64\\", "c:\\windows\\system32\\")
    line = re.sub(r"c:\\users\\[^\\]*\\temp\\", "%temp%\\\\", line)
    # Where a 32-bit control keeps its class (see above).
    line = line.replace("\\classes\\wow6432node\\", "\\classes\\").replace("\\wow6432node\\classes\\", "\\classes\\")
    print(line)
'
}
# The messages and programs, in order.
grep -E '^  \[(box|run|exit)\]' "$WORK/sim.out" | normalize >"$WORK/sim.messages"
grep -E '^  \[(box|run|exit)\]' "$WORK/wine.out" | normalize >"$WORK/wine.messages"
diff "$WORK/sim.messages" "$WORK/wine.messages" >"$WORK/messages.diff" ||
    fail "messages and programs differ (< simulated PC, > Wine):
$(cat "$WORK/messages.diff")"
# The product's registry values and files after the installation.
product() { # the installation's summary lines naming the product
    sed -n '1,/^=== Removal/p' "$1" | grep -E '^  [+-] ' | grep -i 'valdorosys' | normalize | sort -u
}
product "$WORK/sim.out" >"$WORK/sim.product"
product "$WORK/wine.out" >"$WORK/wine.product"
[[ -s "$WORK/wine.product" ]] || fail "no product values or files in the Wine summary"
diff "$WORK/sim.product" "$WORK/wine.product" >"$WORK/product.diff" ||
    fail "the product's registry values and files differ (< simulated PC, > Wine):
$(cat "$WORK/product.diff")"

expect_in "under Wine: completion" "[box] 발도로시스 푸드 설치가 완료 되었습니다." "$(cat "$WORK/wine.out")"
expect_in "under Wine: removal" "[box] 발도로시스 푸드 프로그램 제거가 완료되었습니다." "$(cat "$WORK/wine.out")"
expect_in "the product login logs in with ' ] ; and Hangul" "logs in at 127.0.0.1,4171 with the site's password" \
    "$(cat "$WORK/wine.out")"
expect_not_in "no login refused" "does NOT log in" "$(cat "$WORK/wine.out")"
finish
