#!/bin/sh
# Builds the fuzz targets (clang, "fuzz" preset), writes the seed corpus
# and runs every fuzz target for a bounded time.
#
#   fuzz/run.sh [SECONDS]
#
# SECONDS (default 60) is the total, shared evenly among the targets. The
# corpus each target grows is kept in build/fuzz/corpus/<target>; a crash,
# leak, sanitizer report, hang (> 10 s per input) or broken invariant stops
# the run with a non-zero status and leaves the input as
# build/fuzz/artifacts/<target>-crash-*.
set -eu
SECONDS_TOTAL="${1:-60}"
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$ROOT/build/fuzz"
JOBS="${SE_JOBS:-4}"

cd "$ROOT"
[ -f "$BUILD/build.ninja" ] || cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$JOBS" >/dev/null

SEEDS="$BUILD/corpus/seeds"
mkdir -p "$SEEDS" "$BUILD/artifacts"
"$BUILD/fuzz/wave_seeds" "$SEEDS"

TARGETS=""
for t in wave_file_fuzz wave_player_fuzz; do
  [ -x "$BUILD/fuzz/$t" ] && TARGETS="$TARGETS $t"
done
COUNT=$(echo $TARGETS | wc -w)
PER=$(( SECONDS_TOTAL / COUNT ))
[ "$PER" -ge 1 ] || PER=1

STATUS=0
for t in $TARGETS; do
  mkdir -p "$BUILD/corpus/$t"
  LOG="$BUILD/$t.log"
  echo "fuzzing $t for ${PER}s (log: $LOG)"
  if ! "$BUILD/fuzz/$t" -max_total_time="$PER" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/$t-" \
      "$BUILD/corpus/$t" "$SEEDS" >"$LOG" 2>&1; then
    grep -E '==[0-9]+==|SUMMARY|invariant broken|runtime error|Test unit written' "$LOG" >&2 || tail -20 "$LOG" >&2
    echo "fuzz target $t FAILED" >&2
    STATUS=1
  else
    grep -E 'stat::number_of_executed_units|cov: ' "$LOG" | tail -2
  fi
done
[ "$STATUS" -eq 0 ] && echo "fuzzing done"
exit "$STATUS"
