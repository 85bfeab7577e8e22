#!/bin/sh
# Runs every fuzz target for a bounded time; fails on the first crash, leak,
# timeout or sanitizer report.  Usage: fuzz/run.sh BUILD_DIR SECONDS
#   BUILD_DIR is the fuzz preset's build folder (build/fuzz).
# Seeds are cut afresh from the corpus beside the repository (../shared/corpus)
# or from the bundled sample; what a run finds is kept in BUILD_DIR/corpus so
# the next run starts from there.  Crashes land in BUILD_DIR/artifacts.
set -eu

build="$1"
seconds="${2:-60}"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"

dumps=""
for d in "$root"/../shared/corpus/sql/*.sql "$root"/samples/*.sql; do
  [ -f "$d" ] && dumps="$dumps $d"
done

seeds="$build/seeds"
rm -rf "$seeds"
# shellcheck disable=SC2086
"$build/fuzz/fuzz_seeds" "$seeds" $dumps
mkdir -p "$build/artifacts"

status=0
for target in conversion text tables; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "== fuzz_$target for ${seconds}s"
  if ! "$build/fuzz/fuzz_$target" "$corpus" "$seeds/$target" \
      -dict="$here/lexiform.dict" -max_total_time="$seconds" -max_len=16384 -timeout=20 \
      -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
      >"$build/fuzz_$target.log" 2>&1; then
    tail -n 60 "$build/fuzz_$target.log"
    echo "fuzz_$target FAILED (log: $build/fuzz_$target.log)"
    status=1
    continue
  fi
  grep -E '^#[0-9]+.*DONE|stat::number_of_executed_units|cov:' "$build/fuzz_$target.log" | tail -n 2
done
exit $status
