#!/usr/bin/env bash
# The test command: installs what is missing, then configures, builds and
# tests the presets native, win64 and win32. A failing preset does not stop
# the others; the exit status is non-zero when any of them failed. The output
# ends with the summaries of the three ctest runs.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh || exit 1

presets=(native win64 win32)
logs=build/test-logs
mkdir -p "$logs"
jobs=$(nproc 2>/dev/null || echo 2)
notes=()

for preset in "${presets[@]}"; do
  echo "=== ${preset}: configure and build"
  # -k 0: Ninja builds every target it can, so one broken target does not
  # keep the tests of the others from running.
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -- -k 0; }; then
    notes+=("${preset}: configure or build failed")
  fi
  echo "=== ${preset}: test"
  # Runs also after a failed build, so the tests that need what is missing
  # say so in the summary.
  ctest --preset "$preset" --parallel "$jobs" 2>&1 | tee "$logs/$preset.log"
  if [ "${PIPESTATUS[0]}" -ne 0 ]; then
    notes+=("${preset}: tests failed")
  fi
done

echo
for note in "${notes[@]}"; do echo "FAILED ${note}"; done
for preset in "${presets[@]}"; do
  echo "=== ctest summary: ${preset}"
  # From ctest's "x% tests passed" line to its end.
  sed -n '/tests passed\|No tests were found/,$p' "$logs/$preset.log"
done

[ ${#notes[@]} -eq 0 ]
