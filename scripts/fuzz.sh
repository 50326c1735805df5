#!/usr/bin/env bash
# Runs fuzz targets of a fuzz build for a set time each, starting from the seed corpus
# and past findings. New corpus entries and any finding stay in the build folder.
#   scripts/fuzz.sh BUILD_DIR SECONDS TARGET...
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1 seconds=$2
shift 2

failed=0
for name in "$@"; do
  case $name in
    state) dict=(-dict=fuzz/dict/xml.dict) seeds=(fuzz/corpus/state) ;;
    preset) dict=(-dict=fuzz/dict/json.dict) seeds=(fuzz/corpus/preset presets) ;;
    # The editor's queues and caches grow between inputs, which would make libFuzzer scan
    # the heap for leaks after most inputs (15 times slower); leaks still show at exit.
    bridge | http) dict=(-dict=fuzz/dict/$name.dict -detect_leaks=0) seeds=(fuzz/corpus/$name) ;;
    *) dict=() seeds=(fuzz/corpus/$name) ;;
  esac
  work=$build/fuzz-corpus/$name findings=$build/fuzz-findings/$name
  mkdir -p "$work" "$findings"
  echo "== fuzzing $name for ${seconds}s"
  # -timeout: an input that takes this long is a hang; -error_exitcode: any finding fails
  if ! "$build/orvan_fuzz_$name" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
       -print_final_stats=1 -artifact_prefix="$findings/" "$work" "${seeds[@]}" "fuzz/regressions/$name"; then
    echo "FINDING in $name: input kept in $findings (add it to fuzz/regressions/$name once mended)"
    failed=1
  fi
done
exit $failed
