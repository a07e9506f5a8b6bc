#!/usr/bin/env bash
# The test command: installs what is missing, then runs the workflow of each
# preset (configure, build, test): native unit tests, ThreadSanitizer, the
# fuzzers, the Windows x86_64 build with its end-to-end tests under Wine, and
# the i686 release build. Warnings are errors here (KESTROW_STRICT). A failing
# preset does not stop the others; the exit status is non-zero when any
# failed. The output ends with the ctest summary of each preset.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh || exit 1

presets=(native tsan fuzz win64 win32)
logs=build/test-logs
mkdir -p "$logs"
export KESTROW_STRICT=ON
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
notes=()

declare -A elapsed
for preset in "${presets[@]}"; do
  echo "=== ${preset}"
  started=$SECONDS
  cmake --workflow --preset "$preset" 2>&1 | tee "$logs/$preset.log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || notes+=("${preset}: configure, build or tests failed")
  elapsed[$preset]=$((SECONDS - started))
done

echo
for note in "${notes[@]}"; do echo "FAILED ${note}"; done
for preset in "${presets[@]}"; do
  echo "=== ctest summary: ${preset} (configure, build and tests: ${elapsed[$preset]} s)"
  # From ctest's "x% tests passed" line to its end.
  sed -n '/tests passed\|No tests were found/,$p' "$logs/$preset.log"
done

echo "=== whole command: ${SECONDS} s"
[ ${#notes[@]} -eq 0 ]
