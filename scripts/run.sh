#!/usr/bin/env bash
# The run command: installs what is missing, builds the x86_64 Windows
# program and starts it under Wine (on a virtual display when there is no
# display) from build/run, beside a demo KESTROW.ini that runs it in
# simulation with no emulator port. On a virtual display, which nobody sees,
# it saves a screenshot to build/run/kestrow.png every few seconds while the
# program runs. Stays in the foreground until the program exits.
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

screenshot_seconds=3

# Saves the whole screen to $2 every few seconds while process $1 runs. Each
# picture is written beside the file and then renamed over it, so that a
# viewer never reads half a picture.
save_screenshots() {
  local program=$1 picture=$2
  local partial="$picture.partial"
  while sleep "$screenshot_seconds" && kill -0 "$program" 2>/dev/null; do
    if import -display "$DISPLAY" -window root "png:$partial" 2>/dev/null; then
      mv -f "$partial" "$picture"
    fi
  done
  rm -f "$partial"
}

xvfb_pid=""
screenshots_pid=""
cleanup() {
  if [ -n "$screenshots_pid" ]; then kill "$screenshots_pid" 2>/dev/null || true; fi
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
# Xvfb has no window manager to draw title bars: Wine then draws them itself,
# with the program's icon and with the glyphs of Wine's Marlett font on the
# buttons (fonts-wine), so that the screenshots show them. A desktop's own
# window manager draws them otherwise.
decorated=Y
marlett=/usr/share/wine/fonts/marlett.ttf
if [ -n "$xvfb_pid" ]; then
  decorated=N
  if [ -f "$marlett" ]; then cp "$marlett" "$WINEPREFIX/drive_c/windows/Fonts/"; fi
fi
"$WINELOADER" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d "$decorated" /f >/dev/null 2>&1

echo "run: starting $run_dir/kestrow.exe (end it by closing its window or with Ctrl+C)"
cd "$run_dir"
rm -f kestrow.png  # a picture of an earlier run
# Waited for rather than run directly, so that Ctrl+C or a TERM reaches the
# cleanup at once, which ends the prefix's processes.
"$WINELOADER" ./kestrow.exe &
program_pid=$!
if [ -n "$xvfb_pid" ]; then
  echo "run: a screenshot of the virtual screen goes to $run_dir/kestrow.png every ${screenshot_seconds} s"
  save_screenshots "$program_pid" "$run_dir/kestrow.png" &
  screenshots_pid=$!
fi
wait "$program_pid"
