#!/usr/bin/env bash
# The run command: installs what is missing, builds the x86_64 Windows
# program and starts it under Wine (on a virtual display when there is no
# display) from build/run, beside a demo KESTROW.ini that runs it in
# simulation with no emulator port. Stays in the foreground until it exits.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset win64
cmake --build --preset win64

run_dir=$PWD/build/run
mkdir -p "$run_dir"
cp build/win64/kestrow.exe "$run_dir/"
if [ -f build/win64/kestrow.chm ]; then cp build/win64/kestrow.chm "$run_dir/"; fi
cat >"$run_dir/KESTROW.ini" <<'INI'
[CALIBRATION]
T000=1000
T180=600
T360=400
ROUND=55
[PORTS]
EMULATOR=0
ROTATOR=0
INI

export WINEPREFIX=$PWD/build/wineprefix-run
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko prompts
export WINELOADER=/usr/lib/wine/wine64      # 32-bit Wine cannot run on this kernel
export WINESERVER=/usr/lib/wine/wineserver64

xvfb_pid=""
cleanup() {
  "$WINESERVER" -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -z "${DISPLAY:-}" ]; then
  display_file=$(mktemp)
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$display_file")"
  rm -f "$display_file"
  echo "run: no display, started Xvfb on $DISPLAY (pid $xvfb_pid)"
fi

if [ ! -f "$WINEPREFIX/.booted" ]; then
  echo "run: creating the Wine prefix $WINEPREFIX"
  "$WINELOADER" wineboot -i >/dev/null 2>&1
  "$WINESERVER" -w
  touch "$WINEPREFIX/.booted"
fi

echo "run: starting $run_dir/kestrow.exe (end it by closing its window or with Ctrl+C)"
cd "$run_dir"
# Waited for rather than run directly, so that Ctrl+C or a TERM reaches the
# cleanup at once, which ends the prefix's processes.
"$WINELOADER" ./kestrow.exe &
wait $!
