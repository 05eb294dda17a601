#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ in a clang tree of their own (<build folder>-fuzz, CMake option
# SUITE_FUZZ: libFuzzer with AddressSanitizer and UBSan) and runs each for a while, starting from the
# seeds the target makes from the tests' fixtures. Not part of ./test.
#
#   scripts/fuzz.sh [seconds per target (default 60)] [target...]    e.g. scripts/fuzz.sh 300 registry_file
#
# Targets run FUZZ_JOBS at a time (default 2). Per target, in the tree: fuzz-corpus/<target>/ (kept and
# grown from run to run), fuzz-findings/<target>/ (crash-, leak-, timeout- and oom- inputs) and
# fuzz-logs/<target>.log. The summary gives executions and findings per target; the script fails when
# any target found something. Replay a finding with <tree>/bin/fuzz_<target> <file>.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure_deps.sh clang libclang-rt-14-dev

seconds=${1:-60}
shift || true
tree="${BUILD_DIR:-build}-fuzz"
[[ $tree = /* ]] || tree="$PWD/$tree"  # whole paths, whatever folder a target works in
jobs=${FUZZ_JOBS:-2}

if [ ! -f "$tree/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSUITE_FUZZ=ON >/dev/null
fi
cmake --build "$tree" --parallel "${JOBS:-$(nproc)}" --target fuzzers | grep -vE '^\[[0-9]+/[0-9]+\]' || true
cmake --build "$tree" --parallel "${JOBS:-$(nproc)}" --target fuzzers >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for binary in "$tree"/bin/fuzz_*; do targets+=("${binary##*/fuzz_}"); done
fi

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# run_target <name>: seeds, then the fuzzing run; its log ends with libFuzzer's final statistics.
run_target() {
  local name=$1 binary="$tree/bin/fuzz_$1"
  local corpus="$tree/fuzz-corpus/$name" findings="$tree/fuzz-findings/$name" log="$tree/fuzz-logs/$name.log"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  SUITE_FUZZ_SEEDS="$corpus" "$binary" -runs=0 >"$log" 2>&1
  if [ -z "$(ls -A "$corpus")" ]; then
    echo "fuzz_$name wrote no seeds" | tee -a "$log" >&2
    return
  fi
  # A single input may take 20 s and 2 GiB at most: more is a finding (unbounded time or memory).
  "$binary" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" >>"$log" 2>&1 || true
}

running=0
for name in "${targets[@]}"; do
  [ -x "$tree/bin/fuzz_$name" ] || { echo "no fuzz target $name" >&2; exit 2; }
  echo "fuzzing $name for ${seconds}s"
  run_target "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

found=0
printf '%-20s %14s %9s\n' target executions findings
for name in "${targets[@]}"; do
  log="$tree/fuzz-logs/$name.log"
  executions=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  findings=$(find "$tree/fuzz-findings/$name" -type f | wc -l)
  printf '%-20s %14s %9s\n' "$name" "${executions:-?}" "$findings"
  [ "$findings" -eq 0 ] || found=1
done
exit "$found"
