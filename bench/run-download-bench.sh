#!/bin/bash
# Builds and runs the download benchmark: DownloadFile against curl for a large file served by
# the update server on loopback, and the peak memory of the downloading process.
#   bench/run-download-bench.sh [BUILD-DIR] [MiB] [rounds]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-bench}"
mib="${2:-1024}"
rounds="${3:-3}"

cmake -S "$here" -B "$build" -DVALDORO_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target download_bench update-server >/dev/null
# The server's request log would only interleave with the figures.
VALDORO_UPDATE_SERVER="$build/tools/update-server/update-server" \
  "$build/bench/download_bench" "$mib" "$rounds" 2> >(grep -v '^\(GET\|HEAD\) ' >&2)
