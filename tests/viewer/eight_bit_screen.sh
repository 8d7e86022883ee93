#!/usr/bin/env bash
# The viewer on an X screen of 8 bits (a private Xvfb, 1024x768x8, on its own or under a window
# manager): its windows take the screen's PseudoColor visual, say so in the trace, and show the
# picture through the palette display's colour map, not a blank window.
#   eight_bit_screen.sh VIMORA_BINARY DEMO_TOOL none|openbox|xfwm4|fluxbox
set -u
vimora=$(readlink -f "$1") demo_tool=$(readlink -f "$2") wm=$3
. "$(dirname "$0")/../display/xvfb_lib.sh"
"$demo_tool" "$WORK" >/dev/null || fail "no demo picture"
XVFB_SCREEN=1024x768x8 VIMORA_TEST_WM=$wm start_xvfb
export VIMORA_DISPLAY=sdl SDL_AUDIODRIVER=dummy VIMORA_TRACE="$WORK/trace.txt"
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"
(cd "$WORK" && exec "$vimora" demo.bmp /X:50 /Y:50 /W:640 /H:480) >"$WORK/viewer.txt" 2>&1 &
APP_PID=$!
frame() { WID=$(window_titled "DEMO.BMP - 1200x800x 24 bit color"); }
wait_until 30 frame || fail "no frame"
# The window read through its own colour map: the middle shows the picture's many colours.
colours() {
  import -window "$WID" "$WORK/window.png" 2>/dev/null || return 1
  local n
  n=$(convert "$WORK/window.png" -crop 320x160+160+160 +repage -unique-colors -format "%w" info: 2>/dev/null)
  echo "colours in the middle: ${n:-0}"
  [ "${n:-0}" -ge 32 ]
}
wait_until 30 colours || fail "the window shows no picture"
has_line "$WORK/trace.txt" '^display visual PseudoColor ' || fail "no PseudoColor visual in the trace"
echo "ok: $(grep -m1 '^display visual' "$WORK/trace.txt"), picture shown under $wm"
