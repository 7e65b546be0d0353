#!/usr/bin/env python3
"""Ends a setup with SIGKILL at a point of its run, as a power cut or a closed window would.

    kill_watch.py TRANSCRIPT PATTERN DELAY PIDFILE [--step]

Waits until a line of the transcript (JSON Lines, written event by event) holds PATTERN (a
regular expression on the raw line), waits DELAY seconds more, then kills the ValdoroSysSetup
process below PID (the pcsim run, reboot or uninstall that started it; read from PIDFILE once
it is written, so that the watch can start first) with SIGKILL; only that process: the
programs it started go on, as they do on Windows. The setup is looked up while it runs, so
that the kill follows the line at once. Prints "killed" or "ended first" (PID ended before
the pattern came). Exit code 0 either way; 2 for bad arguments.

With --step the setup is held (SIGSTOP) as soon as it is found and let run in slices of 2 ms,
the transcript read between slices: a run that ends in a fraction of a second (a removal) is
killed within a slice of the line however busy the machine is. DELAY is ignored then, and
the watch writes PIDFILE.ready once it is running, so that the caller starts the run only then.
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


def children(pid):
    """The direct children, from the kernel's per-thread lists (cheap), or None without them."""
    found = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task), encoding="ascii") as f:
                found.extend(int(child) for child in f.read().split())
    except (OSError, ValueError):
        return None
    return found


def setup_below(pid):
    """The setup at any depth below PID: first among the direct children, then a full pass."""
    for child in children(pid) or []:
        if is_setup(child):
            return child
    parent = parents()
    pending = [pid]
    while pending:
        current = pending.pop()
        if is_setup(current):
            return current
        pending.extend(child for child, up in parent.items() if up == current)
    return None


def is_setup(pid):
    try:
        exe = os.readlink("/proc/%d/exe" % pid)
    except OSError:
        return False
    return os.path.basename(exe).startswith("ValdoroSysSetup")


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid, encoding="utf-8", errors="replace") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class Transcript:
    """The transcript's whole lines as they come; a line still being written is read again."""

    def __init__(self, path):
        self.path, self.offset = path, 0

    def new_lines(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                chunk = f.read()
        except FileNotFoundError:
            chunk = b""
        whole = chunk[: chunk.rfind(b"\n") + 1]
        self.offset += len(whole)
        return whole.decode("utf-8", errors="replace").splitlines()


def stepped(pid, transcript, pattern):
    """Holds the setup and lets it run slice by slice until the line comes; then kills it."""
    setup = None
    while setup is None:
        setup = setup_below(pid)
        if setup is None:
            if not alive(pid):
                return "ended first"
            time.sleep(0.001)
    try:
        os.kill(setup, signal.SIGSTOP)
        while True:
            if any(pattern.search(line) for line in transcript.new_lines()):
                os.kill(setup, signal.SIGKILL)
                return "killed"
            if not alive(setup):
                return "ended first"
            os.kill(setup, signal.SIGCONT)
            time.sleep(0.002)
            os.kill(setup, signal.SIGSTOP)
    except ProcessLookupError:
        return "ended first"


def main():
    step = "--step" in sys.argv[5:]
    if len(sys.argv) - (1 if step else 0) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    transcript, pattern, delay, pid_file = sys.argv[1], re.compile(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    if step:
        with open(pid_file + ".ready", "w", encoding="ascii"):
            pass
    pid = None
    while pid is None:
        try:
            with open(pid_file, encoding="utf-8") as f:
                text = f.read().strip()
            pid = int(text) if text else None
        except (FileNotFoundError, ValueError):
            pass
        if pid is None:
            time.sleep(0.001)
    lines_of = Transcript(transcript)
    if step:
        print(stepped(pid, lines_of, pattern))
        return 0
    setup = None
    while True:
        if setup is None or not alive(setup):
            setup = setup_below(pid)
        if any(pattern.search(line) for line in lines_of.new_lines()):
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
