# Sourced by the main-job scripts (the simulated PC's and Wine's), so that both make the same
# choices and print their runs alike.

# user_scripts WORK FOLDER EDITION SECURITY: the user's first run (all options, the engine of
# EDITION, the security module SECURITY, the folder typed) in WORK/first.script, and the
# answers of the later runs in WORK/answers.script. The one question of each run gets yes:
# keep the folder typed, remove the installation. Boxes with only OK answer themselves.
user_scripts() {
    cat >"$1/first.script" <<EOF
tick ProgramBackCheckBox
tick ProgramPosCheckBox
tick VanModuleCheckBox
select VanModuleComboBox 4
select VanSecurityModuleComboBox $4
tick SQLEngineCheckBox
select SQLEngineComboBox $3
tick SQLDBFileCheckBox
type SetupFolderEdit $2
click SetupButton
EOF
    printf 'answer yes\n' >"$1/answers.script"
    cat "$1/answers.script" >>"$1/first.script"
}

# messages FILE prints the boxes and programs of a transcript, one line each (passwords
# already hidden by the transcript show as ****).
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
