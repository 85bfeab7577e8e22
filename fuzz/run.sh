#!/bin/sh
# Runs every fuzz target for a bounded time, side by side; fails on any crash,
# leak, timeout or sanitizer report.  Usage: fuzz/run.sh BUILD_DIR SECONDS [JOBS]
#   BUILD_DIR is the fuzz preset's build folder (build/fuzz).
#   JOBS is the number of cores to use (1 if not given): with fewer cores than
#   targets the targets take turns, each for SECONDS; with more, every target
#   runs at once with its share of them as libFuzzer workers (-fork).
# Seeds are cut afresh from the corpus beside the repository (../shared/corpus)
# or from the bundled sample; what a run finds is kept in BUILD_DIR/corpus so
# the next run starts from there.  Crashes land in BUILD_DIR/artifacts.
set -eu

build="$1"
seconds="${2:-60}"
jobs="${3:-1}"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
targets="conversion text tables packed export"

inputs=""
for d in "$root"/../shared/corpus/sql/*.sql "$root"/../shared/corpus/xml/*.xml "$root"/samples/*.sql; do
  [ -f "$d" ] && inputs="$inputs $d"
done

seeds="$build/seeds"
rm -rf "$seeds"
# shellcheck disable=SC2086
"$build/fuzz/fuzz_seeds" "$seeds" $inputs
mkdir -p "$build/artifacts"

count=0
for target in $targets; do count=$((count + 1)); done
[ "$jobs" -ge 1 ] 2>/dev/null || jobs=1
if [ "$jobs" -ge "$count" ]; then wave=$count; else wave=$jobs; fi

# Starts one target in the background; its workers share the cores given.
start() {
  target="$1"
  workers="$2"
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  dict="$here/lexiform.dict"
  if [ -f "$here/$target.dict" ]; then
    dict="$build/$target.dict"
    cat "$here/lexiform.dict" "$here/$target.dict" >"$dict"
  fi
  fork=""
  [ "$workers" -gt 1 ] && fork="-fork=$workers"
  echo "== fuzz_$target for ${seconds}s on $workers core(s)"
  # shellcheck disable=SC2086
  "$build/fuzz/fuzz_$target" "$corpus" "$seeds/$target" $fork \
    -dict="$dict" -max_total_time="$seconds" -max_len=16384 -timeout=20 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    >"$build/fuzz_$target.log" 2>&1 &
  echo $! >"$build/fuzz_$target.pid"
}

# Waits for a target and says how it went: executions and coverage (with
# workers libFuzzer counts coverage otherwise: compare runs of one FUZZ_JOBS).
finish() {
  target="$1"
  log="$build/fuzz_$target.log"
  if wait "$(cat "$build/fuzz_$target.pid")"; then
    line="$(grep -E '^#[0-9]+' "$log" | tail -n 1)"
    execs="$(echo "$line" | sed -n 's/^#\([0-9]*\).*/\1/p')"
    cov="$(echo "$line" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')"
    ft="$(echo "$line" | sed -n 's/.*ft: \([0-9]*\).*/\1/p')"
    corp="$(echo "$line" | sed -n 's/.*corp: \([0-9]*\).*/\1/p')"
    printf '%-12s %12s executions  cov %6s  ft %7s  corpus %6s\n' "fuzz_$target" "$execs" "$cov" "$ft" "$corp"
  else
    tail -n 60 "$log"
    echo "fuzz_$target FAILED (log: $log)"
    status=1
  fi
  rm -f "$build/fuzz_$target.pid"
}

status=0
set -- $targets
while [ $# -gt 0 ]; do
  running=""
  started=0
  while [ $# -gt 0 ] && [ "$started" -lt "$wave" ]; do
    # With more cores than targets, the first ones get one core more.
    share=1
    if [ "$jobs" -ge "$count" ]; then
      share=$((jobs / count))
      [ "$started" -lt $((jobs % count)) ] && share=$((share + 1))
    fi
    start "$1" "$share"
    running="$running $1"
    started=$((started + 1))
    shift
  done
  for target in $running; do finish "$target"; done
done
exit $status
