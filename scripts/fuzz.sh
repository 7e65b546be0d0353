#!/usr/bin/env bash
# Builds the libFuzzer harnesses in fuzz/ with clang, AddressSanitizer and UndefinedBehavior-
# Sanitizer, and runs each from its seed corpus for FUZZ_SECONDS seconds (default 25), as CI
# does. Longer runs, or some harnesses only:
#     FUZZ_SECONDS=3600 bash scripts/fuzz.sh regfile_fuzzer
# New inputs go to build-fuzz/corpus/NAME, crashes to build-fuzz/artifacts/ (exit code 1).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
install_missing clang-14 libclang-rt-14-dev llvm-14

BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-25}
LAUNCHER=()
command -v ccache >/dev/null && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$BUILD_DIR" -DVALDORO_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 "${LAUNCHER[@]}" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target fuzzers

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for source in fuzz/*_fuzzer.cpp; do names+=("$(basename "$source" .cpp)"); done
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-14/bin/llvm-symbolizer}
failed=()
for name in "${names[@]}"; do
  corpus="$BUILD_DIR/corpus/$name"
  mkdir -p "$corpus" "$BUILD_DIR/artifacts"
  seeds=()
  [[ -d "fuzz/corpus/$name" ]] && seeds+=("fuzz/corpus/$name")
  # Real images built by another compiler seed the version reader too.
  [[ $name == pe_version_fuzzer ]] && seeds+=(tests/fixtures/version)
  echo "== $name: $SECONDS_EACH s"
  # The first folder gathers new inputs; the seeds in the source tree are only read.
  if ! "$BUILD_DIR/fuzz/$name" -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$BUILD_DIR/artifacts/$name-" \
      "$corpus" "${seeds[@]}" 2>"$BUILD_DIR/$name.log"; then
    tail -n 60 "$BUILD_DIR/$name.log" >&2
    failed+=("$name")
  else
    grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$BUILD_DIR/$name.log" || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs in $BUILD_DIR/artifacts)" >&2
  exit 1
fi
echo "fuzzing: no faults found"
