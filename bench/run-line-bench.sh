#!/bin/bash
# Builds and runs the line benchmark side by side with the loopback guard: the main job's
# downloads over a played 50 Mbit/s line with 40 ms round trips against the line's lower bound,
# a 150 MiB package cut at 90 % (bytes fetched again), and 1 GiB on loopback against curl.
#   bench/run-line-bench.sh [BUILD-DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-bench}"

cmake -S "$here" -B "$build" -DVALDORO_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target line_bench download_bench update-server >/dev/null
export VALDORO_UPDATE_SERVER="$build/tools/update-server/update-server"
echo "== played line: the main job's downloads, and a 150 MiB package cut at 90 %"
"$build/bench/line_bench" 60 6250000 40
echo "== loopback: 1 GiB against curl -o"
"$build/bench/download_bench" 1024 3 2> >(grep -v '^\(GET\|HEAD\) ' >&2)
