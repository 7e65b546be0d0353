#!/usr/bin/env python3
"""Ends a setup with SIGKILL at a point of its run, as a power cut or a closed window would.

    kill_watch.py TRANSCRIPT PATTERN DELAY PIDFILE

Waits until a line of the transcript (JSON Lines, written event by event) holds PATTERN (a
regular expression on the raw line), waits DELAY seconds more, then kills the ValdoroSysSetup
process below PID (the pcsim run, reboot or uninstall that started it; read from PIDFILE once
it is written, so that the watch can start first) with SIGKILL; only that process: the
programs it started go on, as they do on Windows. The setup is looked up while it runs, so
that the kill follows the line at once. Prints "killed" or "ended first" (PID ended before
the pattern came). Exit code 0 either way; 2 for bad arguments.
"""
import os
import re
import signal
import sys
import time


def parents():
    """Each process's parent, from one pass over /proc."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry, encoding="utf-8", errors="replace") as stat:
                found[int(entry)] = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
    return found


def setup_below(pid):
    parent = parents()
    pending = [pid]
    while pending:
        current = pending.pop()
        try:
            exe = os.readlink("/proc/%d/exe" % current)
        except OSError:
            exe = ""
        if os.path.basename(exe).startswith("ValdoroSysSetup"):
            return current
        pending.extend(child for child, up in parent.items() if up == current)
    return None


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid, encoding="utf-8", errors="replace") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    transcript, pattern, delay, pid_file = sys.argv[1], re.compile(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    pid = None
    while pid is None:
        try:
            with open(pid_file, encoding="utf-8") as f:
                text = f.read().strip()
            pid = int(text) if text else None
        except (FileNotFoundError, ValueError):
            pass
        if pid is None:
            time.sleep(0.005)
    offset = 0
    setup = None
    while True:
        if setup is None or not alive(setup):
            setup = setup_below(pid)
        try:
            with open(transcript, "rb") as f:
                f.seek(offset)
                chunk = f.read()
        except FileNotFoundError:
            chunk = b""
        # Only whole lines: a line still being written is read again next time.
        whole = chunk[: chunk.rfind(b"\n") + 1]
        offset += len(whole)
        lines = whole.decode("utf-8", errors="replace").splitlines()
        if any(pattern.search(line) for line in lines):
            break
        if not alive(pid):
            # Too late to kill, whether or not the line came meanwhile.
            print("ended first")
            return 0
        time.sleep(0.005)
    if delay > 0:
        time.sleep(delay)
    if delay > 0 or setup is None or not alive(setup):
        setup = setup_below(pid)
    if setup is None or not alive(setup):
        print("ended first")
        return 0
    os.kill(setup, signal.SIGKILL)
    print("killed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
