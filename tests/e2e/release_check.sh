#!/usr/bin/env bash
# The publisher's tools on the sample tree: signed with the test key, the release check finds it
# sound on a representative set of installations (through the restart, with the hash lists
# required); a broken copy (a file the lists name is gone, an archive is corrupt, list entries
# name paths outside their folder) has each fault reported and the check fails.
set -euo pipefail

BUILD=${VALDORO_BINARY_DIR:?VALDORO_BINARY_DIR must name the build folder}
SOURCE=${VALDORO_SOURCE_DIR:-$(dirname "$0")/../..}
source "$SOURCE/tests/e2e/lib.sh"
CHECK=("$SOURCE/scripts/valdoro-release-check" --build "$BUILD" --jobs 2
       --public-key "$SOURCE/samples/keys/TEST-update-list-key.pub.pem")
PUBLISH=$SOURCE/scripts/valdoro-publish
KEY=$SOURCE/samples/keys/TEST-update-list-key.pem

cp -r "$BUILD/update" "$WORK/tree"
run_rc "$PUBLISH" sign "$WORK/tree" "$KEY"
expect_rc 0 "signing the sample tree"
run_rc "$PUBLISH" verify "$WORK/tree" "$SOURCE/samples/keys/TEST-update-list-key.pub.pem"
expect_rc 0 "the signed tree verifies"

# ---- The clean tree --------------------------------------------------------------------------
run_rc_split "${CHECK[@]}" --quick --require-list --report "$WORK/clean.md" "$WORK/tree"
expect_rc 0 "release check of the signed sample tree"
report=$(cat "$WORK/clean.md" 2>/dev/null || true)
expect_in "verdict" "verdict: **sound**" "$report"
for profile in xp-sp3 7-sp1-x64 10; do expect_in "a table for $profile" "## $profile (" "$report"; done
expect_eq "installations that completed and were removed" "$(grep -c '| ok |' <<<"$report")" 3
expect_in "the messages a user saw" "설치가 완료 되었습니다" "$report"
expect_in "the removal's message" "제거가 완료되었습니다" "$report"
# A progress line per finished installation when the output is no terminal.
expect_eq "progress lines" "$(grep -c '^\[[0-9]/3\]' "$WORK/err")" 3

# ---- A broken copy ---------------------------------------------------------------------------
cp -r "$WORK/tree" "$WORK/broken"
food=$WORK/broken/FTP/Update/Food/Setup
rm "$food/Warden.exe"
# The archive keeps its size, with its middle overwritten.
dd if=/dev/zero of="$food/DB.7z" bs=1 seek=64 count=64 conv=notrunc status=none
printf '../../Common/Setup/7za.exe=APP\n' >>"$food/ValdoroSetup.ini"
# A hash list entry outside its folder, in a list signed again so that only the entry is wrong:
# the setup then takes nothing from that folder.
printf '%064d  ../../Common/Setup/7za.exe\n' 0 >>"$food/SHA256SUMS"
openssl dgst -sha256 -sign "$KEY" "$food/SHA256SUMS" | openssl base64 -A >"$food/SHA256SUMS.sig"

run_rc_split "${CHECK[@]}" --profiles xp-sp3 --editions 1 --no-van-sweep --report "$WORK/broken.md" "$WORK/broken"
expect_rc 1 "release check of the broken copy"
report=$(cat "$WORK/broken.md" 2>/dev/null || true)
expect_in "the missing file" "the list names Warden.exe, which the tree lacks" "$report"
expect_in "the corrupt archive" '`FTP/Update/Food/Setup/DB.7z`: the archive does not unpack' "$report"
expect_in "the program list's entry outside its folder" \
    "the entry ../../Common/Setup/7za.exe names a path outside its folder" "$report"
expect_in "the hash list's entry outside its folder" \
    '`FTP/Update/Food/Setup/SHA256SUMS line 15`: the entry ../../Common/Setup/7za.exe names a path outside its folder' \
    "$report"
# The setup itself refused the database archive of that folder and said so.
expect_in "the user's message" "파일(DB.7z)을 다운로드 하지 못해 설치를 진행할 수 없습니다." "$report"
expect_in "the failed installation" "| **failed** |" "$report"
finish
