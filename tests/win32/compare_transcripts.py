#!/usr/bin/env python3
"""Compares the Windows program's transcript with the simulated PC's run of the same script.

    compare_transcripts.py WINDOWS.jsonl SIMULATED.jsonl NAME [--until-run] [--drop-first]

Event by event, with what differs for a reason masked:
- the source folder (7ZipSfx.*) is a new temporary folder each run, under each PC's temp folder;
- --until-run stops both at the first program started (which program, with what, is compared;
  whether it ran is not): the sample tree's installers are scripts only the simulated PC runs.
  On Windows the first control the setup registers stops it earlier, with error 193: the sample
  tree's controls are text stand-ins (and the 64-bit test build loads 64-bit controls only), so
  the Windows transcript is compared up to that error;
- --drop-first leaves out the Windows transcript's first event (the caller says why).
Exits 1 naming the first event that differs.
"""
import json
import re
import sys

win_path, sim_path, name = sys.argv[1:4]
until_run = "--until-run" in sys.argv[4:]
drop_first = "--drop-first" in sys.argv[4:]

SOURCE_FOLDER = re.compile(r"C:\\[^\"]*?\\Temp\\7ZipSfx\.[0-9A-Za-z]+", re.I)


def mask(value):
    if isinstance(value, str):
        return SOURCE_FOLDER.sub(r"TEMP\\7ZipSfx", value)
    if isinstance(value, dict):
        return {k: mask(v) for k, v in value.items()}
    if isinstance(value, list):
        return [mask(v) for v in value]
    return value


def load(path, windows):
    events, stopped = [], None
    for line in open(path, encoding="utf-8"):
        event = json.loads(line)
        if until_run and event["event"] == "run":
            events.append({"event": "run", "file": event["file"], "parameters": event["parameters"]})
            stopped = "run"
            break
        if until_run and windows and event["event"] == "error" and re.search(r"\.(ocx|dll)$", event["text"], re.I):
            stopped = "control"
            break
        events.append(event)
    if windows and drop_first:
        events = events[1:]
    return [mask(e) for e in events], stopped


win, win_stop = load(win_path, True)
sim, _ = load(sim_path, False)
if win_stop == "control":
    sim = sim[:len(win)]
    print(f"{name}: {len(win)} events alike, up to the first control the setup registers")
if win != sim:
    for i, (w, s) in enumerate(zip(win, sim)):
        if w != s:
            print(f"{name}: event {i + 1} differs\n  Windows   {w}\n  simulated {s}", file=sys.stderr)
            break
    else:
        print(f"{name}: {len(win)} events on Windows, {len(sim)} on the simulated PC", file=sys.stderr)
    sys.exit(1)
