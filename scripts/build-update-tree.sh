#!/usr/bin/env bash
# Builds the served update tree: a copy of samples/update in which every folder named
# "NAME.7z.src" becomes the 7-Zip archive "NAME.7z" holding that folder's contents (at its
# root). Archives are small and made from sources here, so none is committed.
# With --windows, the tree for a Windows PC: each installer stand-in (a script naming its entry
# of the stand-ins' table) becomes a copy of the Windows stand-in program STANDIN_EXE carrying
# that name on a last line "VALDORO-STANDIN:NAME", and each in-process server stand-in (text
# starting "VALDORO-INPROC-SERVER") a copy of inproc.dll beside it followed by that text.
#   build-update-tree.sh SOURCE_TREE TARGET_TREE [--windows STANDIN_EXE]
set -euo pipefail
src=$1
dst=$2
standin=
if [ "${3:-}" = --windows ]; then
  standin=${4:?build-update-tree: --windows needs the stand-in program}
  inproc=$(dirname "$standin")/inproc.dll
  for f in "$standin" "$inproc"; do [ -f "$f" ] || { echo "build-update-tree: no $f" >&2; exit 1; }; done
fi
command -v 7zz >/dev/null || { echo "build-update-tree: 7zz (Debian package 7zip) is needed" >&2; exit 1; }
mkdir -p "$(dirname "$dst")"
tmp=$(cd "$(dirname "$dst")" && mktemp -d "$PWD/$(basename "${dst%/}").tmp.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
cp -a "$src/." "$tmp/"
if [ -n "$standin" ]; then
  program=$tmp.standin.exe library=$tmp.inproc.dll
  trap 'rm -rf "$tmp" "$program" "$library"' EXIT
  # Without their debugging sections the programs are a few hundred kilobytes.
  x86_64-w64-mingw32-strip -o "$program" "$standin" 2>/dev/null || cp "$standin" "$program"
  x86_64-w64-mingw32-strip -o "$library" "$inproc" 2>/dev/null || cp "$inproc" "$library"
  grep -rlZ '^VALDORO-INPROC-SERVER' "$tmp" | while IFS= read -r -d '' server; do
    text=$(cat "$server")
    { cat "$library"; printf '\n%s\n' "$text"; } >"$server"
  done
  grep -rlZ --include='*.exe' --include='*.msu' '^exec "$VALDORO_PCSIM" standin ' "$tmp" |
    while IFS= read -r -d '' script; do
      name=$(sed -n "s/^exec \"\$VALDORO_PCSIM\" standin \"\$VALDORO_PC\" '\([^']*\)'.*/\1/p" "$script")
      [ -n "$name" ] || { echo "build-update-tree: $script names no stand-in" >&2; exit 1; }
      { cat "$program"; printf 'VALDORO-STANDIN:%s\n' "$name"; } > "$script"
    done
fi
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
[ -z "$standin" ] || rm -f "$program" "$library"
