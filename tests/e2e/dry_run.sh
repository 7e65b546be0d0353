#!/usr/bin/env bash
# The dry run: the sample user script on a copy of a simulated PC prints what the installation
# would change, and the PC it was copied from stays as it was.
set -euo pipefail

PCSIM=${VALDORO_PCSIM:?VALDORO_PCSIM must name the pcsim program}
BUILD=${VALDORO_BINARY_DIR:?VALDORO_BINARY_DIR must name the build folder}
SOURCE=${VALDORO_SOURCE_DIR:-$(dirname "$0")/../..}
source "$SOURCE/tests/e2e/lib.sh"

"$PCSIM" create --profile xp-sp3 --user-name Owner "$WORK/shop" >/dev/null
"$PCSIM" mkfile "$WORK/shop" 'C:\Shop\notes.txt' --text 'the shop'"'"'s own file' >/dev/null
before=$(cd "$WORK/shop" && find . | sort; "$PCSIM" reg query "$WORK/shop" 'HKLM\SOFTWARE' 2>&1)

BUILD_DIR=$BUILD run_rc "$SOURCE/scripts/valdoro-dry-run" --pc "$WORK/shop" "$SOURCE/samples/scripts/full-install.txt"
expect_rc 0 "dry run of the sample script"
out=$(cat "$WORK/out")
expect_in "the completion message" "[box] 발도로시스 푸드 설치가 완료 되었습니다." "$out"
expect_in "the programs" "+ C/ValdoroSys/: " "$out"
expect_in "the VAN module's library" "KICCVan.dll" "$out"
expect_in "the product key" "SOFTWARE\\ValdoroSys\\ValdoroDine" "$out"
expect_in "the firewall section" "=== Firewall rules" "$out"
expect_in "the shortcuts" ".lnk" "$out"
expect_in "the fonts section" "=== Fonts loaded" "$out"
expect_in "the copy is gone" "the throw-away PC is removed" "$out"

after=$(cd "$WORK/shop" && find . | sort; "$PCSIM" reg query "$WORK/shop" 'HKLM\SOFTWARE' 2>&1)
expect_eq "the original PC" "$after" "$before"

BUILD_DIR=$BUILD run_rc "$SOURCE/scripts/valdoro-dry-run" --profile xp-sp3 --pc "$WORK/shop" x
expect_rc 2 "both a profile and a PC"
finish
