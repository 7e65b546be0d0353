#!/usr/bin/env bash
# Builds the served update tree: a copy of samples/update in which every folder named
# "NAME.7z.src" becomes the 7-Zip archive "NAME.7z" holding that folder's contents (at its
# root). Archives are small and made from sources here, so none is committed.
#   build-update-tree.sh SOURCE_TREE TARGET_TREE
set -euo pipefail
src=$1
dst=$2
command -v 7zz >/dev/null || { echo "build-update-tree: 7zz (Debian package 7zip) is needed" >&2; exit 1; }
mkdir -p "$(dirname "$dst")"
tmp=$(cd "$(dirname "$dst")" && mktemp -d "$PWD/$(basename "${dst%/}").tmp.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
cp -a "$src/." "$tmp/"
# Deepest first, so that an archive may itself hold a built archive.
find "$tmp" -depth -type d -name '*.7z.src' -print0 | while IFS= read -r -d '' folder; do
  archive=${folder%.src}
  (cd "$folder" && 7zz a -t7z -mx=1 -bd -bso0 -bsp0 "$archive" -- . >/dev/null)
  rm -rf "$folder"
done
find "$tmp" -name .keep -delete
rm -rf "$dst"
mv "$tmp" "$dst"
trap - EXIT
