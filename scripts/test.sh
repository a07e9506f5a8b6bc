#!/usr/bin/env bash
# The test command: installs what is missing, then runs the workflow of each
# preset (configure, build, test): native unit tests, ThreadSanitizer, the
# fuzzers, the Windows x86_64 build with its end-to-end tests under Wine, and
# the i686 release build. Warnings are errors here (KESTROW_STRICT). A failing
# preset does not stop the others; the exit status is non-zero when any
# failed. The output ends with the ctest summary of each preset.
#
# Two phases. First every build, and the presets that start no Wine program
# with their tests, one after the other on every processor. Then the win64
# end-to-end tests with nothing heavy beside them: their 1 ms sampler must be
# fed on time, and a build beside them made its status reads late by up to
# 30 ms. The phases cost some minutes
# more than running both at once; a test that fails one run in three costs
# a whole run.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh || exit 1

wine_preset=win64
first=(native tsan fuzz win32)
logs=build/test-logs
gaps=build/${wine_preset}/e2e-sampler-gaps.txt  # written by the end-to-end harness
mkdir -p "$logs"
rm -f "$logs"/*.status "$gaps"
export KESTROW_STRICT=ON
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}

# Runs one preset's workflow into its log; records "exit-status seconds".
run_preset() {
  local preset=$1 started=$SECONDS
  cmake --workflow --preset "$preset" >"$logs/$preset.log" 2>&1
  echo "$? $((SECONDS - started))" >"$logs/$preset.status"
}

trap 'trap - INT TERM; kill -TERM 0' INT TERM

echo "=== building everything; native, tsan, fuzz and win32 tested (their output follows the end-to-end tests')"
for preset in "${first[@]}"; do run_preset "$preset"; done
started=$SECONDS
{ cmake --preset "$wine_preset" && cmake --build --preset "$wine_preset"; } >"$logs/$wine_preset.log" 2>&1
wine_built=$?

echo "=== ${wine_preset}: the end-to-end tests alone"
if [ "$wine_built" -eq 0 ]; then
  ctest --preset "$wine_preset" 2>&1 | tee -a "$logs/$wine_preset.log"
  wine_status=${PIPESTATUS[0]}
else
  tail -n 40 "$logs/$wine_preset.log"
  wine_status=$wine_built
fi
echo "$wine_status $((SECONDS - started))" >"$logs/$wine_preset.status"

presets=("${first[@]}" "$wine_preset")
for preset in "${first[@]}"; do
  echo "=== ${preset}"
  cat "$logs/$preset.log"
done

echo
notes=()
for preset in "${presets[@]}"; do
  read -r status seconds <"$logs/$preset.status" 2>/dev/null || status=missing seconds=0
  [ "$status" = 0 ] || notes+=("${preset}: configure, build or tests failed")
  echo "=== ctest summary: ${preset} (configure, build and tests: ${seconds} s)"
  # From ctest's "x% tests passed" line to its end.
  sed -n '/tests passed\|No tests were found/,$p' "$logs/$preset.log"
done
for note in "${notes[@]}"; do echo "FAILED ${note}"; done
# What failed, in a few lines each: the log's head and tail are often all a
# reader of a CI run gets to see.
for preset in "${presets[@]}"; do
  read -r status _ <"$logs/$preset.status" 2>/dev/null || status=missing
  [ "$status" = 0 ] && continue
  echo "=== failures: ${preset}"
  grep -E '^(E   |FAILED |_{3,} [A-Za-z].* _{3,}$|\[  FAILED  \]|.*(Error|error):)' "$logs/$preset.log" | head -n 80
done

# The machine as the end-to-end tests met it: the 1 ms sampler's longest
# pauses (a test that stops the program on purpose leads), and how many
# 50 ms stretches held one over 15 ms.
if [ -s "$gaps" ]; then
  echo "=== sampler gaps in the end-to-end tests ($(wc -l <"$gaps") tests):" \
       "$(awk '{n += $3} END {print n}' "$gaps") stretches of 50 ms with one over 15 ms; the longest:"
  sort -k2 -g -r "$gaps" | head -n 3 | awk '{print "  " $2 " ms  " $1}'
fi
echo "=== whole command: ${SECONDS} s"
[ ${#notes[@]} -eq 0 ]
