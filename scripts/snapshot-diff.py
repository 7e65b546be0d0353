#!/usr/bin/env python3
"""What changed between two snapshots of a PC, for scripts/pc-summary.sh and scripts/wine-summary.sh.

    snapshot-diff.py folders < DIFF
        DIFF holds lines "+ PATH" and "- PATH" (files added and removed); prints them by folder,
        the many files of one folder in one line with their count.
    snapshot-diff.py registry BEFORE AFTER [SKIPPED-KEY-PREFIX...]
        BEFORE and AFTER are hive exports as UTF-8 text; prints the values added (+) and
        removed (-), each with its key, long values cut; keys below a skipped prefix are left out.
"""
import collections
import sys


def folders():
    groups = collections.OrderedDict()
    for line in sys.stdin:
        sign, path = line[0], line[2:].rstrip("\n")
        folder, _, name = path.rpartition("/")
        groups.setdefault((sign, folder), []).append(name)
    for (sign, folder), names in groups.items():
        shown = ", ".join(names[:6]) + (", ... (%d files)" % len(names) if len(names) > 6 else "")
        print("  %s %s/: %s" % (sign, folder, shown))


def registry(before_path, after_path, skipped):
    def values(path):
        key, found = None, set()
        for line in open(path, encoding="utf-8", errors="replace"):
            line = line.rstrip("\n")
            if line.startswith("["):
                key = line.strip("[]")
            elif "=" in line and key and not key.startswith(skipped):
                found.add((key, line))
        return found

    before, after = values(before_path), values(after_path)
    for sign, items in (("+", sorted(after - before)), ("-", sorted(before - after))):
        for key, value in items:
            # Long binary values stay out of the summary.
            if len(value) > 160:
                value = value[:157] + "..."
            print("  %s %s: %s" % (sign, key, value))


if __name__ == "__main__":
    if sys.argv[1:2] == ["folders"] and len(sys.argv) == 2:
        folders()
    elif sys.argv[1:2] == ["registry"] and len(sys.argv) >= 4:
        registry(sys.argv[2], sys.argv[3], tuple(sys.argv[4:]))
    else:
        sys.stderr.write(__doc__)
        sys.exit(2)
