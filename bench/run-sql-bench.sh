#!/bin/bash
# Connect + login + SELECT @@VERSION + disconnect against a simulated PC's instance, N times by
# the platform's SQL client (through pcsim sql --exec) and N times by FreeTDS's tsql; both start
# a process per round. Prints both medians and their ratio.
#   bench/run-sql-bench.sh [BUILD-DIR] [rounds]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
rounds="${2:-1000}"
pcsim="$build/tools/pcsim/pcsim"
cmake --build "$build" -j2 --target pcsim >/dev/null
pc=$(mktemp -d /tmp/sql-bench.XXXXXX)
trap '"$pcsim" service "$pc/pc" MSSQLSERVER --state stopped >/dev/null 2>&1; rm -rf "$pc"' EXIT
export VALDORO_PCSIM="$pcsim" FREETDSCONF=/dev/null
"$pcsim" create --profile xp-sp3 "$pc/pc" >/dev/null
"$pcsim" sql "$pc/pc" --install 10.50 --sa-password bench-pw >/dev/null
address=$(sed -n 's/^loopback_address=//p' "$pc/pc/profile.ini")
/usr/bin/python3 - "$pcsim" "$pc/pc" "$address" "$rounds" <<'PY'
import statistics, subprocess, sys, time
pcsim, pc, address, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
ours = [pcsim, "sql", pc, "--exec", "SELECT @@VERSION", "--user", "sa", "--password", "bench-pw"]
tsql = ["tsql", "-H", address, "-p", "1433", "-U", "sa", "-P", "bench-pw"]
def once(cmd, stdin=None):
    start = time.perf_counter()
    run = subprocess.run(cmd, input=stdin, capture_output=True, text=True, timeout=30)
    elapsed = time.perf_counter() - start
    if "Microsoft SQL Server" not in run.stdout:
        sys.exit("round failed: " + " ".join(cmd[:2]) + ": " + run.stdout + run.stderr)
    return elapsed
a = [once(ours) for _ in range(rounds)]
b = [once(tsql, "SELECT @@VERSION\ngo\nexit\n") for _ in range(rounds)]
ma, mb = statistics.median(a), statistics.median(b)
print(f"rounds {rounds}")
print(f"platform client (pcsim sql --exec): median {ma*1000:.2f} ms")
print(f"tsql:                               median {mb*1000:.2f} ms")
print(f"ratio ours/tsql: {ma/mb:.2f}")
PY
