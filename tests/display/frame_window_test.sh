#!/usr/bin/env bash
# A frame made through the window-system calls on the SDL display of a real X server: its
# client's drawing and its title bar with the window text are on the screen, and keys and
# clicks sent by xdotool reach its window procedure as the right messages.
set -u
probe=$1
. "$(dirname "$0")/xvfb_lib.sh"
start_xvfb

title="Vimora frame $$"
out="$WORK/probe.txt"
# SDL's D-Bus connection and the X libraries it unloads at exit keep a few allocations that
# no call frees; leak checking would only report those.
VIMORA_DISPLAY=sdl VIMORA_TRACE="$WORK/trace.txt" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0" \
  "$probe" "$title" >"$out" 2>"$WORK/probe-stderr.txt" &
APP_PID=$!
wait_until 30 has_line "$out" '^ready' || fail "the probe did not start"
wid=$(timeout 30 xdotool search --sync --name "^$title\$" | head -n1)
[ -n "$wid" ] || fail "no window titled '$title'"

# The frame spans (100, 100) to (500, 400) on the screen; the client fills itself green.
wait_until 20 pixel_is 300 300 00FF00 || fail "the client's green fill is not on the screen"
pixel_is 50 50 00FF00 && fail "green outside the frame"

# The title bar (within the top 40 rows of the frame, buttons at both ends left out) shows the
# window text: text pels stand out from the bar (very light or very dark), and a longer text
# makes more of them.
title_strip() { # file (the frame's top 40 rows, wherever a window manager put it)
  local x y
  x=$(xwininfo -id "$wid" | sed -n 's/.*Absolute upper-left X: *//p')
  y=$(xwininfo -id "$wid" | sed -n 's/.*Absolute upper-left Y: *//p')
  import -window root "$WORK/shot.png" &&
    convert "$WORK/shot.png" -crop "320x40+$((x + 40))+$y" +repage "$1"
}
text_pixels() { # file
  local light dark
  light=$(convert "$1" -colorspace Gray -threshold 85% -format "%[fx:round(w*h*mean)]" info:)
  dark=$(convert "$1" -colorspace Gray -threshold 15% -format "%[fx:round(w*h*(1-mean))]" info:)
  echo $((light + dark))
}
title_strip "$WORK/strip1.png" || fail "no screenshot"
before=$(text_pixels "$WORK/strip1.png")
[ "$before" -gt 40 ] || fail "no title text in the title bar ($before text pixels)"

focus_window "$wid" || fail "cannot focus the window"
xdotool key t
wait_until 20 has_line "$out" '^title changed' || fail "t not delivered"
timeout 20 xdotool search --sync --name 'longer window text' >/dev/null ||
  fail "the X window title does not follow the window text"
more_text() {
  title_strip "$WORK/strip2.png" && [ "$(text_pixels "$WORK/strip2.png")" -gt $((before + 40)) ]
}
wait_until 20 more_text || fail "the title bar does not show the new window text"

# Keys: characters, virtual keys, F1 as help.
xdotool key x Left space F1
wait_until 20 has_line "$out" '^help' || fail "F1 did not give WM_HELP"
has_line "$out" '^char ch=120 vk=- alt=0' || fail "x not delivered as a character"
has_line "$out" '^char ch=0 vk=LEFT' || fail "Left not delivered as VK_LEFT"
# A printable key is its virtual key, and its character once, from the typed text.
has_line "$out" '^char ch=0 vk=SPACE' || fail "space not delivered as VK_SPACE"
has_line "$out" '^char ch=32 vk=-' || fail "space typed no blank"
[ "$(grep -c '^char ch=120 ' "$out")" = 1 ] || fail "x was not one character"

# Clicks: client coordinates grow to the right and upward.
xdotool mousemove --window "$wid" 200 150 click 1
wait_until 20 has_line "$out" '^button1down ' || fail "left click not delivered"
xdotool mousemove --window "$wid" 210 140 click 1
wait_until 20 test "$(grep -c '^button1down ' "$out")" -ge 2 || fail "second click not delivered"
read -r x1 y1 x2 y2 < <(grep '^button1down ' "$out" | head -n2 |
  sed -E 's/.*x=(-?[0-9]+) y=(-?[0-9]+).*/\1 \2/' | tr '\n' ' ')
[ $((x2 - x1)) -eq 10 ] && [ $((y2 - y1)) -eq 10 ] ||
  fail "click positions ($x1,$y1) then ($x2,$y2) are not window coordinates with y upward"
xdotool mousemove --window "$wid" 250 200 click --repeat 2 --delay 80 1
wait_until 20 has_line "$out" '^button1dblclk ' || fail "two quick clicks gave no double click"
# Both buttons down: the key state seen while the right-button message is processed.
xdotool mousedown 1 click 3 mouseup 1
wait_until 20 has_line "$out" '^keystate button1=1 button2=1' || fail "both-buttons key state"

# The alarm and the wait pointer never fail, sound card or not.
xdotool key w
wait_until 20 has_line "$out" '^alarm' || fail "w not delivered"

# Alt+F4 closes through WM_CLOSE.
xdotool key alt+F4
wait_until 30 has_line "$out" '^closed' || fail "Alt+F4 did not close the frame"
wait "$APP_PID"; status=$?; APP_PID=
[ $status -eq 0 ] || fail "probe exit status $status"
grep -q 'longer window text' "$WORK/trace.txt" 2>/dev/null || fail "the trace has no window text line"
echo "ok (title text pixels $before, then $(text_pixels "$WORK/strip2.png"))"
