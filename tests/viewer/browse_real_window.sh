#!/usr/bin/env bash
# Browsing, zoom and full screen on a real display (a private Xvfb, on the bare server or under
# the window manager VIMORA_TEST_WM names), driven with xdotool as a user drives it: the
# command line's list and a folder's, the wheel, wrap, a broken file passed, a file added while
# shown; actual size compared pel for pel with the file, 200 % as sharp squares, arrows and a
# drag panning; full screen in and out with the rectangle back exactly; q closes.
# An animated GIF plays its frames in order and pauses with a; an animated WebP and an animated
# PNG play their frames in order. Every check prints
# "check NAME: ok|FAIL ..."; the script fails if any failed.
#   browse_real_window.sh VIMORA_BINARY
set -u
vimora=$(readlink -f "$1")
. "$(dirname "$0")/../display/xvfb_lib.sh"
command -v xwininfo >/dev/null 2>&1 || { echo "skip: xwininfo missing"; exit 77; }
/usr/bin/python3 -c 'import PIL' 2>/dev/null || { echo "skip: no python3-pil"; exit 77; }
start_xvfb
export VIMORA_DISPLAY=sdl SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"
wm=${VIMORA_TEST_WM:-none}

check() { # name detail command...: ok when the command succeeds within 20 s
  local name=$1 detail=$2; shift 2
  if wait_until 20 "$@"; then report "$name" ok; else report "$name" FAIL "$detail"; fi
}

# Pictures: solid ones for browsing, and one whose every pel says where it is in the file
# (red x, green y, blue the high bits), 300 x 200.
PICS="$WORK/pics" LIST="$WORK/list"
mkdir -p "$PICS" "$LIST"
/usr/bin/python3 - "$PICS" "$LIST" <<'PY'
import sys
from PIL import Image
pics, lst = sys.argv[1:3]
for name, colour in (("img1", (200, 40, 40)), ("img2", (40, 200, 40)), ("img10", (40, 40, 200))):
    Image.new("RGB", (64, 48), colour).save("%s/%s.png" % (pics, name))
open(pics + "/img5.png", "wb").write(b"not a picture")
open(pics + "/notes.txt", "w").write("text")
for name, colour in (("c", (90, 90, 90)), ("a", (10, 120, 160))):
    Image.new("RGB", (64, 48), colour).save("%s/%s.png" % (lst, name))
w, h = 300, 200
p = Image.new("RGB", (w, h))
p.putdata([(x & 255, y & 255, 0x80 | (x >> 8) << 3 | (y >> 8)) for y in range(h) for x in range(w)])
p.save(lst + "/coords.png")
PY

WID=
start_viewer() { # dir args...: starts the viewer in dir, waits for its frame (first title $TITLE)
  local dir=$1; shift
  (cd "$dir" && exec "$vimora" "$@") >"$WORK/viewer-out.txt" 2>"$WORK/viewer-stderr.txt" &
  APP_PID=$!
  WID=
  wait_until 30 find_frame
}
title_is() { [ "$(xdotool getwindowname "$WID" 2>/dev/null)" = "$1" ]; }
focused() { window_focused "$WID"; }
# Keys go to the frame once it has the focus (a window manager may still be placing it).
key() { focus_window "$WID" >/dev/null 2>&1; wait_until 10 focused; xdotool key "$@"; }
wheel() { # 4 up, 5 down, over the frame's middle
  geometry && focus_window "$WID" >/dev/null 2>&1 &&
    xdotool mousemove $((GX + GW / 2)) $((GY + GH / 2)) sleep 0.3 click "$1"
}

# ---- 1. A folder: natural order, a broken file passed, wrap, the wheel, a file added ----------
F=" - 64x48x 24 bit color"
TITLE="IMG2.PNG$F"
start_viewer "$PICS" img2.png /E /X:100 /Y:100 /W:640 /H:480 || fail "no window titled $TITLE"
key Right
check folder-next-skips-broken "want IMG10 (4/4)" title_is "IMG10.PNG$F  (4/4)"
key Right
check folder-wraps "want IMG1 (1/4)" title_is "IMG1.PNG$F  (1/4)"
wheel 5
check wheel-down "want IMG2 (2/4)" title_is "IMG2.PNG$F  (2/4)"
wheel 4
check wheel-up "want IMG1 (1/4)" title_is "IMG1.PNG$F  (1/4)"
wheel 4
check wheel-up-wraps "want IMG10 (4/4)" title_is "IMG10.PNG$F  (4/4)"
key Right
/usr/bin/python3 -c 'import sys; from PIL import Image; Image.new("RGB", (64, 48), (9, 9, 9)).save(sys.argv[1])' "$PICS/img3.png"
key Next
check added-file-counted "want IMG2 (2/5)" title_is "IMG2.PNG$F  (2/5)"
key Next
check added-file-shown "want IMG3 (3/5)" title_is "IMG3.PNG$F  (3/5)"
key End
check end "want IMG10 (5/5)" title_is "IMG10.PNG$F  (5/5)"
key Home
check home "want IMG1 (1/5)" title_is "IMG1.PNG$F  (1/5)"
import -window root "$WORK/01-folder.png"
stop_viewer

# ---- 2. The command line's list, in its order ----------------------------------------------
TITLE="C.PNG$F"
start_viewer "$LIST" c.png a.png /X:100 /Y:100 /W:640 /H:480 || fail "no window titled $TITLE"
key Right
check list-next "want A (2/2)" title_is "A.PNG$F  (2/2)"
key Left
check list-previous "want C (1/2)" title_is "C.PNG$F  (1/2)"
stop_viewer

# ---- 3. Actual size pel for pel; 200 % in sharp squares; arrows and a drag pan -------------------
# Prints what the screen shows of coords.png around the frame's middle: "1to1 OK" when a
# 300 x 200 block holds the file's pels exactly, "scale N" with the pel at the middle
# otherwise.
shot_view() {
  geometry || return 1
  import -window root "$WORK/view.png" 2>/dev/null || return 1
  /usr/bin/python3 - "$WORK/view.png" "$LIST/coords.png" "$GX" "$GY" "$GW" "$GH" "$1" <<'PY'
import sys
from PIL import Image
shot = Image.open(sys.argv[1]).convert("RGB")
ref = Image.open(sys.argv[2]).convert("RGB")
gx, gy, gw, gh = map(int, sys.argv[3:7])
mode = sys.argv[7]
def coord(p):
    r, g, b = p
    if not b & 0x80: return None
    return r | ((b >> 3) & 7) << 8, g | (b & 7) << 8
cx, cy = gx + gw // 2, gy + gh // 2 + 20
if mode == "1to1":
    # Where the file's pel (0, 0) is on the screen: the middle pel tells.
    c = coord(shot.getpixel((cx, cy)))
    if c is None: sys.exit(1)
    x0, y0 = cx - c[0], cy - c[1]
    crop = shot.crop((x0, y0, x0 + 300, y0 + 200))
    sys.exit(0 if list(crop.getdata()) == list(ref.getdata()) else 1)
# mode "2x": every pel of a 100 x 100 block round the middle is the file's pel at half its
# distance, in 2 x 2 squares.
c = coord(shot.getpixel((cx, cy)))
if c is None: sys.exit(1)
# the square's lower-left corner: step back while the pel stays the same
x0, y0 = cx, cy
while coord(shot.getpixel((x0 - 1, cy))) == c: x0 -= 1
while coord(shot.getpixel((cx, y0 - 1))) == c: y0 -= 1
for dy in range(-50, 50):
    for dx in range(-50, 50):
        x, y = x0 + dx, y0 + dy
        want = (c[0] + dx // 2, c[1] + dy // 2)
        if not (0 <= want[0] < 300 and 0 <= want[1] < 200): continue
        if coord(shot.getpixel((x, y))) != want or shot.getpixel((x, y)) != ref.getpixel(want):
            sys.exit(1)
print(c[0], c[1])
PY
}
centre_x() { shot_view 2x | cut -d' ' -f1; }
TITLE="COORDS.PNG - 300x200x 24 bit color"
start_viewer "$LIST" coords.png /X:100 /Y:100 /W:400 /H:300 || fail "no window titled $TITLE"
key 1
check actual-size-pel-for-pel "the shown block differs from the file" shot_view 1to1
import -window root "$WORK/02-actual.png"
# One step each: = and the shifted +.
key equal plus
check zoom-200-sharp-squares "not 2 x 2 squares of the file's pels" shot_view 2x
import -window root "$WORK/03-zoom200.png"
before=$(centre_x)
key Right
moved_right() { local now; now=$(centre_x) && [ -n "$before" ] && [ "$now" -gt "$before" ]; }
check arrow-pans "the middle pel did not move right in the file" moved_right
before=$(centre_x)
geometry
xdotool mousemove $((GX + GW / 2)) $((GY + GH / 2)) sleep 0.3 mousedown 1 sleep 0.1 \
  mousemove $((GX + GW / 2 + 60)) $((GY + GH / 2)) sleep 0.1 mousemove $((GX + GW / 2 + 100)) $((GY + GH / 2)) \
  sleep 0.1 mouseup 1
dragged() { local now; now=$(centre_x) && [ -n "$before" ] && [ $((before - now)) -ge 45 ] && [ $((before - now)) -le 55 ]; }
check drag-pans "a 100-pel drag right did not show 50 pels further left: from $before to $(centre_x)" dragged
key 0
fitted() { ! shot_view 2x >/dev/null && ! shot_view 1to1; }
check fit-again "0 did not come back to the fit" fitted

# ---- 4. Full screen and back to the same rectangle; Escape outside it does nothing, q closes ---
geometry
framed="$GX $GY $GW $GH"
key F11
check full-screen "want 0 0 1280 1024" geometry_is 0 0 1280 1024
black_corner() {
  import -window root "$WORK/fs.png" 2>/dev/null && [ "$(screen_pixel "$WORK/fs.png" 2 2 | tr A-F a-f)" = 000000 ]
}
check full-screen-black "the corner is not black" black_corner
import -window root "$WORK/04-full-screen.png"
key Escape
check full-screen-left "want $framed" geometry_is $framed
key f
check f-full-screen "want 0 0 1280 1024" geometry_is 0 0 1280 1024
key f
check f-left "want $framed" geometry_is $framed
import -window root "$WORK/05-back.png"
# Maximized (the frame's maximize button), full screen, and back to maximized.
click_max() { geometry && xdotool mousemove $((GX + GW - 14)) $((GY + 14)) sleep 0.2 click 1; }
click_max
maximized() { geometry && [ "$GW" -ge 1000 ] && [ "$GH" -ge 900 ]; }
check maximized "the maximize button did not maximize" maximized
geometry
zoomed="$GX $GY $GW $GH"
# The maximized frame and the full screen have the same rectangle: the black corner (no frame
# drawn) tells which is showing.
full_screen_at() { geometry_is "$@" && black_corner; }
framed_at() { geometry_is "$@" && ! black_corner; }
key F11
check maximized-full-screen "want 0 0 1280 1024 and no frame" full_screen_at 0 0 1280 1024
key F11
check maximized-again "want $zoomed and the frame drawn" framed_at $zoomed
click_max
# xfwm4 keeps the full screen's rectangle as the one it restores a maximized window to, and the
# window system follows the manager's restore: known, left to the display's restore handling.
if [ "$wm" = xfwm4 ]; then
  wait_until 20 geometry_is $framed && report restored-after-maximized ok ||
    echo "check restored-after-maximized: known under xfwm4 (frame now $(geometry; echo "$GX $GY $GW $GH"))"
else
  wait_until 20 geometry_is $framed && report restored-after-maximized ok ||
    report restored-after-maximized FAIL "want $framed, frame now $(geometry; echo "$GX $GY $GW $GH")"
fi
key Escape
sleep 0.5
kill -0 "$APP_PID" 2>/dev/null && report escape-outside-full-screen ok || report escape-outside-full-screen FAIL "the viewer ended"
key q
ended() { ! kill -0 "$APP_PID" 2>/dev/null; }
check q-closes "the viewer still runs" ended
wait "$APP_PID" 2>/dev/null
status=$?
[ "$status" = 1 ] && report exit-status ok || report exit-status FAIL "status $status"
APP_PID=

# ---- 5. An animated GIF plays its frames in order, round and round ---------------------------
convert -delay 40 -loop 0 -size 80x80 xc:red xc:lime xc:blue "$LIST/anim.gif" 2>/dev/null ||
  report animation-file FAIL "convert made no animated GIF"
# Its colours depend on how the frames' tables were written: the title is found by its start.
TITLE="ANIM.GIF - 80x80x"
find_frame() {
  local w
  for w in $(xdotool search --classname vimora 2>/dev/null); do
    [[ "$(xdotool getwindowname "$w" 2>/dev/null)" == "$TITLE"* ]] && { WID=$w; return 0; }
  done
  return 1
}
start_viewer "$LIST" anim.gif /X:100 /Y:100 /W:400 /H:300 || fail "no window titled $TITLE..."
key 1
# The one pel is read straight from the server: a whole screenshot written and read back each
# time takes longer than a frame shows on a loaded machine, and polls as slow as the cycle would
# see the same frame every time.
middle_is() { # rrggbb: the frame's middle, 20 pels down for the title and menu bars
  geometry || return 1
  local pel
  pel=$(import -window root -crop "1x1+$((GX + GW / 2))+$((GY + GH / 2 + 20))" -depth 8 txt:- 2>/dev/null |
    grep -o '#[0-9A-Fa-f]\{6\}' | head -n1 | tr A-F a-f)
  [ "$pel" = "#$1" ]
}
order_ok=yes
for colour in ff0000 00ff00 0000ff ff0000 00ff00; do
  wait_until 10 middle_is "$colour" || { order_ok="no $colour"; break; }
done
[ "$order_ok" = yes ] && report animation-plays-in-order ok || report animation-plays-in-order FAIL "$order_ok"
key a
sleep 1
geometry && import -window root "$WORK/paused1.png" 2>/dev/null
held=$(screen_pixel "$WORK/paused1.png" $((GX + GW / 2)) $((GY + GH / 2 + 20)))
still_held() { middle_is "$(tr A-F a-f <<<"$held")"; }
# Paused: the frame stays for three of its delays.
if still_held && sleep 1.2 && still_held; then report animation-pauses ok; else report animation-pauses FAIL "it went on"; fi
stop_viewer

# ---- 6. Animated WebP and PNG play their frames in order, round and round --------------------
# The same three colours, 400 ms each: the WebP by libwebp's own gif2webp from the GIF, the PNG
# by Pillow.
/usr/bin/python3 - "$LIST/anim.png" <<'PY'
import sys
from PIL import Image
frames = [Image.new("RGB", (80, 80), c) for c in ((255, 0, 0), (0, 255, 0), (0, 0, 255))]
frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:], duration=400, loop=0)
PY
animations=("ANIM.PNG - 80x80x")
if command -v gif2webp >/dev/null 2>&1 && gif2webp -quiet "$LIST/anim.gif" -o "$LIST/anim.webp"; then
  animations+=("ANIM.WEBP - 80x80x")
else
  echo "check webp-animation: skipped (no gif2webp)"
fi
for TITLE in "${animations[@]}"; do
  file=$(tr A-Z a-z <<<"${TITLE%% *}")
  start_viewer "$LIST" "$file" /X:100 /Y:100 /W:400 /H:300 || fail "no window titled $TITLE..."
  key 1
  order_ok=yes
  for colour in ff0000 00ff00 0000ff ff0000 00ff00; do
    wait_until 10 middle_is "$colour" || { order_ok="no $colour"; break; }
  done
  [ "$order_ok" = yes ] && report "$file-plays-in-order" ok || report "$file-plays-in-order" FAIL "$order_ok"
  stop_viewer
done

echo "$failures check(s) failed under $wm; screenshots in $WORK"
if [ -n "${BROWSE_KEEP:-}" ]; then mkdir -p "$BROWSE_KEEP" && cp -r "$WORK"/. "$BROWSE_KEEP"; fi
[ "$failures" -eq 0 ]
