#!/usr/bin/env bash
# The long run of the safety simulation, apart from the test command. Builds
# sim_long optimized and without the sanitizers (build/sim-long) and runs
# HISTORIES random histories of up to 200 events (1 million by default) in
# JOBS processes side by side, from seeds SEED, SEED+1, ...; then, with
# FUZZ_RUNS above 0, the fuzz target safety_sim, built the same way
# (build/fuzz-sim-long: libFuzzer with edge coverage and without the
# sanitizers, whose checker aborts on a broken promise), for FUZZ_RUNS
# executions shared by JOBS processes, or for FUZZ_SECONDS (0: no bound) if
# that comes first. All at the lowest priority. Prints histories, events,
# virtual time, the rate, how often each promise met its case, and the
# fuzzer's executions and findings.
#   HISTORIES=1000000 JOBS=2 SEED=1 FUZZ_RUNS=0 FUZZ_SECONDS=0 bash scripts/sim-long.sh
set -euo pipefail
cd "$(dirname "$0")/.."

histories=${HISTORIES:-1000000}
jobs=${JOBS:-2}
seed=${SEED:-1}
fuzz_runs=${FUZZ_RUNS:-0}
fuzz_seconds=${FUZZ_SECONDS:-0}
work=build/sim-long/runs
mkdir -p "$work"

optimized=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_EXE_LINKER_FLAGS=")
nice -n 19 cmake --preset native -B build/sim-long --fresh "${optimized[@]}" "-DCMAKE_CXX_FLAGS=" >/dev/null
nice -n 19 cmake --build build/sim-long --target sim_long

status=0
echo "sim-long: $histories histories in $jobs processes (logs in $work)"
start=$(date +%s)
pids=()
for ((j = 0; j < jobs; ++j)); do
  nice -n 19 build/sim-long/tests/sim_long $((histories / jobs)) $((seed + j)) 10000 >"$work/sim-$j.log" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for ((j = 0; j < jobs; ++j)); do
  echo "--- process $j (seed $((seed + j)))"
  grep -v '^sim_long: [0-9]* histories, ' "$work/sim-$j.log" || true
  grep '^sim_long: [0-9]* histories, ' "$work/sim-$j.log" | tail -n1
done
echo "sim-long: $(($(date +%s) - start)) s for the histories"

if [ "$fuzz_runs" -gt 0 ]; then
  fuzz=build/fuzz-sim-long
  # Edge coverage only: the comparison hooks more than doubled the cost of
  # each simulated millisecond, and the bytes are read as range picks, whose
  # comparisons give the fuzzer little to work with.
  nice -n 19 cmake --preset fuzz -B "$fuzz" --fresh "${optimized[@]}" \
    "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -fno-sanitize-coverage=trace-cmp" >/dev/null
  nice -n 19 cmake --build "$fuzz" --target safety_sim_fuzzer
  rm -rf "$fuzz/runs/artifacts"
  mkdir -p "$fuzz/runs/corpus" "$fuzz/runs/artifacts"
  echo "sim-long: safety_sim, $fuzz_runs executions in $jobs processes (logs in $fuzz/runs)"
  start=$(date +%s)
  pids=()
  for ((j = 0; j < jobs; ++j)); do
    nice -n 19 "$fuzz/tests/fuzz/safety_sim_fuzzer" -runs=$((fuzz_runs / jobs)) -seed=$((seed + j)) \
      -max_total_time="$fuzz_seconds" \
      -print_final_stats=1 -rss_limit_mb=1024 -max_len=512 -timeout=10 \
      -artifact_prefix="$fuzz/runs/artifacts/" "$fuzz/runs/corpus" tests/fuzz/corpus-safety-sim \
      >"$fuzz/runs/fuzz-$j.log" 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  total=0
  for ((j = 0; j < jobs; ++j)); do
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$fuzz/runs/fuzz-$j.log" | tail -n1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$fuzz/runs/fuzz-$j.log" | tail -n1)
    cov=$(grep -E '^#[0-9]+.*cov: ' "$fuzz/runs/fuzz-$j.log" | tail -n1 | sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+).*/\1\/\2/')
    echo "sim-long: fuzz process $j: ${runs:-?} executions, ${rate:-?} a second, cov/ft ${cov:-?}"
    total=$((total + ${runs:-0}))
  done
  findings=$(find "$fuzz/runs/artifacts" -type f ! -name 'slow-unit-*' | wc -l)
  echo "sim-long: safety_sim: $total executions in $(($(date +%s) - start)) s, $findings findings"
  [ "$findings" -eq 0 ] || status=1
fi
exit "$status"
