#!/bin/bash
# Peak memory of `pcsim reg export` against the depth of the exported tree: a chain of keys of
# each depth is written straight into a simulated PC's store, exported, and the exporting
# process's peak resident memory (GNU time's "Maximum resident set size") printed beside the
# file's size. An export that streams key by key keeps the peak flat while the file grows with
# the square of the depth (each key's line names its whole path).
#   bench/run-reg-export-bench.sh [BUILD-DIR] [DEPTH...]      # defaults: build 500 2000 8000
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
shift || true
depths=("$@")
((${#depths[@]})) || depths=(500 2000 8000)
pcsim="$build/tools/pcsim/pcsim"
[ -x /usr/bin/time ] || { echo "needs GNU time (apt-get install time)" >&2; exit 1; }
work=$(mktemp -d /tmp/reg-export-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
printf '%8s %14s %16s\n' depth "file (bytes)" "peak RSS (KiB)"
for depth in "${depths[@]}"; do
  pc=$work/pc$depth
  "$pcsim" create --profile xp-sp3 "$pc" >/dev/null
  # HKEY_CURRENT_USER\Deep\k\k\...: one key per level, each with one value.
  python3 - "$pc/state.db" "$depth" <<'PY'
import sqlite3, sys
db, depth = sqlite3.connect(sys.argv[1]), int(sys.argv[2])
parent = db.execute("INSERT INTO keys (parent_id, name, name_fold) VALUES (2, 'Deep', 'deep')").lastrowid
for level in range(depth):
    parent = db.execute("INSERT INTO keys (parent_id, name, name_fold) VALUES (?, 'k', 'k')", (parent,)).lastrowid
    db.execute("INSERT INTO key_values (key_id, name, name_fold, type, data) VALUES (?, 'v', 'v', 4, x'01000000')", (parent,))
db.commit()
PY
  rss=$( { /usr/bin/time -f '%M' "$pcsim" reg export "$pc" 'HKEY_CURRENT_USER\Deep' "$work/deep.reg" >/dev/null; } 2>&1 | tail -n1)
  printf '%8s %14s %16s\n' "$depth" "$(stat -c %s "$work/deep.reg")" "$rss"
  rm -f "$work/deep.reg"
done
