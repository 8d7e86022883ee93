#!/usr/bin/env bash
# A slide show on a real display: under a private Xvfb `vimora /S demo.sld` plays the demo show
# and the title follows each slide; then, on a copy of the show whose slides wait for the user,
# the Right and Left arrows, Alt+p, both double clicks and Space steer it. Exits 77 (skipped)
# when Xvfb or its tools are missing.
#   real_window_slides.sh VIMORA_BINARY DEMO_TOOL
set -uo pipefail
vimora=$(readlink -f "$1") demo_tool=$(readlink -f "$2")
. "$(dirname "$0")/../display/xvfb_lib.sh"

demo=$WORK/demo
"$demo_tool" "$demo" 2 >"$WORK/demo.txt" 2>&1 || fail "no demo show"
start_xvfb
export VIMORA_DISPLAY=sdl SDL_AUDIODRIVER=dummy VIMORA_TRACE=$WORK/trace.txt
# SDL's D-Bus connection and the X libraries keep a few allocations that no call frees.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"
wait_until 30 xdotool getmouselocation >/dev/null 2>&1 || fail "X server not answering"

DEMO="DEMO.BMP - 1200x800x 24 bit color"
WHEEL="WHEEL.PNG - 800x800x 24 bit color"
FRACTAL="FRACTAL.GIF - 900x600x256 colors"
WAVES="WAVES.JPG - 1000x700x 24 bit color"

titled() { window_titled "$1" >/dev/null; }
wait_title() { wait_until "${2:-20}" titled "$1"; }

# A key or click that steps a slide waiting for the user; given again should it come in the
# instant before the slide's display time began (which drops it by design).
step() { # expected-title command...
  local expected=$1; shift
  for _ in 1 2 3 4 5; do
    "$@"
    wait_title "$expected" 3 && return 0
  done
  return 1
}

start_viewer() { # slide-file
  (cd "$demo" && exec "$vimora" /S "$1" /X:40 /Y:40 /W:640 /H:480) >"$WORK/viewer.txt" 2>&1 &
  APP_PID=$!
}

# 1. The demo show plays by itself, each slide named in the title in turn.
start_viewer demo.sld
for title in "$DEMO" "$WHEEL" "$FRACTAL" "$WAVES" "$DEMO"; do
  wait_title "$title" || fail "the demo show did not reach \"$title\""
  echo "title: $title"
done
kill "$APP_PID"; wait "$APP_PID" 2>/dev/null; APP_PID=

# 2. The same slides, each waiting for the user, steered from the keyboard and the mouse.
sed -e 's#^/2$#/I#' -e 's# /3$# /i#' "$demo/demo.sld" >"$demo/steer.sld"
: >"$WORK/trace.txt"
start_viewer steer.sld
wait_title "$DEMO" || fail "the steered show did not start"
win=$(window_titled "$DEMO")
xdotool windowfocus --sync "$win" 2>/dev/null
step "$WHEEL" xdotool key Right || fail "Right arrow did not go forward"
step "$DEMO" xdotool key Left || fail "Left arrow did not go backward"
echo "arrows step forward and backward"

xdotool key alt+p
wait_until 10 has_line "$WORK/trace.txt" "menuattr id=62 mask=0x2000 attr=0x2000" ||
  fail "Alt+p did not check Pause"
xdotool key alt+p
step "$WHEEL" xdotool key Right || fail "Right arrow did not go on after the pause"
wait_until 10 has_line "$WORK/trace.txt" "menuattr id=62 mask=0x2000 attr=0x0000" ||
  fail "the Pause mark was not cleared when the show went on"
echo "Alt+p pauses and resumes"

click_twice() { xdotool mousemove --window "$win" 300 240 click --repeat 2 --delay 80 "$1"; }
step "$FRACTAL" click_twice 3 || fail "a right-button double click did not go forward"
step "$WHEEL" click_twice 1 || fail "a left-button double click did not go backward"
echo "double clicks step forward and backward"

xdotool key space
wait_title "Vimora File Displayer" || fail "Space did not end the show"
echo "Space ends the show"

xdotool key F3
wait_until 10 sh -c "! kill -0 $APP_PID 2>/dev/null" || fail "F3 did not end the viewer"
wait "$APP_PID"; status=$?; APP_PID=
[ "$status" = 1 ] || fail "exit status $status, not 1"
echo "F3 ended the viewer with exit status 1"
