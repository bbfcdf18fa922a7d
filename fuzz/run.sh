#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz: clang, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every target for SECONDS seconds (default 30), each over a copy of its committed corpus,
# several targets at a time. Fails when any target finds a crash, a leak, a hang or a failed check.
#
# Usage: fuzz/run.sh [SECONDS [TARGET...]]
#   MORVANE_FUZZ_JOBS     targets run at once (default: the processors, at most 6)
#   MORVANE_FUZZ_FLAGS    more libFuzzer flags for every target (e.g. -max_len=20000)
# Each run keeps its corpus copy, log and any crash input under build/fuzz/runs/<time>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
shift || true
jobs=${MORVANE_FUZZ_JOBS:-$(($(nproc) < 6 ? $(nproc) : 6))}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(($(nproc) < 8 ? $(nproc) : 8))" --target morvane_fuzzers

bin=build/fuzz/fuzz
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for exe in "$bin"/fuzz_*; do
    [ -x "$exe" ] && [ -f "$exe" ] && targets+=("$(basename "$exe")")
  done
fi
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets built" >&2; exit 1; }

runs=build/fuzz/runs/$(date +%Y%m%d-%H%M%S)
mkdir -p "$runs"
echo "== fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at a time, in $runs"

run_target() {
  local target=$1 dir=$runs/$1
  mkdir -p "$dir/corpus"
  cp fuzz/corpus/"$target"/* "$dir/corpus/" 2>/dev/null || true
  # -timeout: one input taking longer is a hang; -rss_limit_mb: a run growing past it is a leak.
  # shellcheck disable=SC2086
  "$bin/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 \
    -print_final_stats=1 -artifact_prefix="$dir/" ${MORVANE_FUZZ_FLAGS:-} "$dir/corpus" \
    >"$dir/log" 2>&1
}

declare -A pids
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$target" &
  pids[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
  status=0
  wait "${pids[$target]}" || status=$?
  log=$runs/$target/log
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$status" -eq 0 ]; then
    printf '%-24s ok      %12s executions\n' "$target" "${executions:-?}"
  else
    failed=1
    printf '%-24s FAILED  (exit %d), see %s\n' "$target" "$status" "$log"
    grep -E 'check failed|ERROR: |SUMMARY: |Test unit written' "$log" | head -8 | sed 's/^/    /'
  fi
done
exit "$failed"
