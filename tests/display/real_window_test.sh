#!/usr/bin/env bash
# The SDL display on a real X server: a window appears with its title, presents its picture
# the right way up at the right place, and keys and clicks reach the program with the right
# virtual keys and lower-left-origin coordinates.
set -u
probe=$1
. "$(dirname "$0")/xvfb_lib.sh"
start_xvfb

# Not ASCII: the desktop's title (_NET_WM_NAME) is the UTF-8 text; tools that read the older
# WM_NAME (xdotool) find it too.
title="Vimora grün probe $$"
out="$WORK/probe.txt"
# SDL's D-Bus connection and the X libraries it unloads at exit keep a few allocations that
# no call frees; leak checking would only report those.
ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0" "$probe" "$title" >"$out" 2>"$WORK/probe-stderr.txt" &
APP_PID=$!
wait_until 30 has_line "$out" '^ready' || fail "the probe did not start"
# The desktop the window system is given before SDL has started is the one SDL reports.
ready=$(grep -m1 '^ready' "$out")
[[ "$ready" =~ desktop=([0-9]+x[0-9]+)\ wm=([01])\ early=([0-9]+x[0-9]+)\ earlywm=([01]) ]] &&
  [ "${BASH_REMATCH[1]}" = "${BASH_REMATCH[3]}" ] && [ "${BASH_REMATCH[2]}" = "${BASH_REMATCH[4]}" ] ||
  fail "the early desktop differs from SDL's: $ready"

wid=$(timeout 30 xdotool search --sync --name "^Vimora gr.* probe $$\$" | head -n1)
[ -n "$wid" ] || fail "no window titled '$title'"
xprop -id "$wid" _NET_WM_NAME | grep -qF "\"$title\"" || fail "_NET_WM_NAME is not '$title'"
focus_window "$wid" || fail "cannot focus the window"

# The picture: blue top half, red bottom half, window at (100, 100), 320 x 240.
import -window root "$WORK/shot.png" || fail "no screenshot"
top=$(screen_pixel "$WORK/shot.png" 260 130)
bottom=$(screen_pixel "$WORK/shot.png" 260 310)
outside=$(screen_pixel "$WORK/shot.png" 50 50)
[ "$top" = "2040C0" ] || fail "top half is $top, not the surface's upper rows"
[ "$bottom" = "CC2020" ] || fail "bottom half is $bottom"
[ "$outside" != "2040C0" ] || fail "the picture is not at the window's place"

# Typed text arrives; Alt+l arrives as a key with its character and no text.
xdotool key x
wait_until 20 has_line "$out" '^Text .*text=x$' || fail "typed x not delivered"
xdotool key alt+l
wait_until 20 has_line "$out" '^KeyDown .*key=- char=108 mods=A ' || fail "Alt+l key not delivered"
xdotool key F1 Left space shift+Right
wait_until 20 has_line "$out" '^KeyDown .*key=RIGHT char=0 mods=S ' || fail "virtual keys"
has_line "$out" '^KeyDown .*key=F1 char=0 mods=- ' || fail "F1 is not VK_F1"
has_line "$out" '^KeyDown .*key=LEFT ' || fail "Left is not VK_LEFT"
# Printable keys carry no character: the text event alone gives it (one key, one character).
has_line "$out" '^KeyDown .*key=SPACE char=0 ' || fail "space is not VK_SPACE without a character"
has_line "$out" '^Text .*text= $' || fail "space typed no blank"
has_line "$out" '^KeyDown .*key=- char=120 ' && fail "x carried its character on the key-down too"
has_line "$out" 'text=l$' && fail "Alt+l also typed an l"
# Alt+k while the program is not reading: the Alt release is read with the rest, before the
# text is handed on, which must still not type a k.
kill -STOP "$APP_PID"
xdotool key alt+k
kill -CONT "$APP_PID"
wait_until 20 has_line "$out" '^KeyDown .*key=- char=107 mods=A ' || fail "Alt+k key not delivered"
wait_until 20 test "$(grep -c '^KeyUp .*key=ALT ' "$out")" -ge 2 || fail "Alt release not delivered"
has_line "$out" 'text=k$' && fail "Alt+k typed a k once its release had been read"

# Clicks: window coordinates with the origin at the lower left; two quick clicks are a double.
xdotool mousemove --window "$wid" 10 20 click 1
wait_until 20 has_line "$out" '^ButtonUp .*button=1 clicks=1 x=10 y=219 ' || fail "left click"
xdotool click 3
wait_until 20 has_line "$out" '^ButtonUp .*button=2 ' || fail "right click is not button 2"
xdotool mousemove --window "$wid" 200 100 click --repeat 2 --delay 80 1
wait_until 20 has_line "$out" '^ButtonDown .*button=1 clicks=2 x=200 y=139 ' || fail "double click"

# A move by someone else is reported in desktop coordinates (origin lower left, screen 1024
# high) and the kept frame comes back at the new place without the program presenting again.
xdotool windowmove --sync "$wid" 300 200
wait_until 20 has_line "$out" '^Moved .*rect=300,584,620,824$' || fail "move not reported"
wait_until 20 pixel_is 460 230 2040C0 || fail "the frame did not come back after the move"
xdotool windowsize --sync "$wid" 400 300
wait_until 20 has_line "$out" '^Resized .*rect=300,524,700,824$' || fail "resize not reported"
# Unscaled: the old 320 x 240 frame stays at the top left, the rest is the window colour.
wait_until 20 pixel_is 680 480 FFFFFF || fail "the old frame was scaled to the new size"
pixel_is 460 230 2040C0 || fail "the old frame is gone after the resize"
# The program's own move comes back as no event.
xdotool key m
wait_until 20 has_line "$out" '^set rect' || fail "m not delivered"
wait_until 20 pixel_is 760 730 2040C0 || fail "SetRect did not move the window"
xdotool key x
wait_until 20 test "$(grep -c '^Text .*text=x$' "$out")" -ge 2 || fail "second x not delivered"
[ "$(grep -c '^Moved' "$out")" -eq 1 ] || fail "the program's own move was echoed"
[ "$(grep -c "^Resized" "$out")" -eq 1 ] || fail "the program's own resize was echoed"

# The alarm never fails, sound card or not.
xdotool key a
xdotool key q
wait_until 30 has_line "$out" '^closed' || fail "the probe did not close"
wait "$APP_PID"; status=$?; APP_PID=
[ $status -eq 0 ] || fail "probe exit status $status"
echo "ok"
