# Sourced by the main-job scripts: messages FILE prints the boxes and programs of a transcript,
# one line each (passwords already hidden by the transcript show as ****).
messages() {
    [[ -s "$1" ]] || { echo "  (no transcript)"; return; }
    python3 - "$1" <<'PY'
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    e = json.loads(line)
    if e["event"] == "messagebox":
        print("  [box]", e["text"].replace("\r", " / "))
    elif e["event"] == "run":
        print("  [run]", e["file"].rsplit("\\", 1)[-1], e.get("parameters", "").replace("********", "****"))
    elif e["event"] in ("script-error", "error"):
        print("  [" + e["event"] + "]", e.get("message", e.get("text", "")))
    elif e["event"] == "exit":
        print("  [exit]", e["code"])
PY
}
