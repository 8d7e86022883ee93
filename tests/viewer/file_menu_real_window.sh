#!/usr/bin/env bash
# The File menu on a real display (a private Xvfb, the SDL display): Alt+l opens the Load dialog
# listing only known types and the chosen file is shown and titled; Alt+s with a typed out.png
# writes a file Pillow reads as the shown picture; "Save a RLE bitmap..." writes OUT.RLE beside
# it; a failed load shows its two texts in order. Exits 77 (skipped) without Xvfb or its tools.
#   file_menu_real_window.sh VIMORA_BINARY DEMO_TOOL CHECKER
set -uo pipefail
vimora=$(readlink -f "$1") demo_tool=$(readlink -f "$2") checker=$(readlink -f "$3")
source "$(dirname "$0")/../display/xvfb_lib.sh"
/usr/bin/python3 -c 'import PIL' 2>/dev/null || { echo "skip: no python3-pil"; exit 77; }

"$demo_tool" "$WORK" || fail "no demo picture"
mkdir "$WORK/pics"
/usr/bin/python3 -c "
from PIL import Image
Image.new('RGB', (64, 48), (200, 30, 30)).save('$WORK/pics/red.png')
" || fail "no test picture"
echo "not a picture" > "$WORK/pics/notes.txt"
start_xvfb
export VIMORA_DISPLAY=sdl SDL_AUDIODRIVER=dummy VIMORA_TRACE="$WORK/trace.txt"
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"
wait_until 10 xdotool getmouselocation >/dev/null 2>&1
(cd "$WORK" && exec "$vimora" demo.bmp /X:40 /Y:40 /W:640 /H:480) >"$WORK/viewer.txt" 2>&1 &
APP_PID=$!

traced() { grep -Fq -- "$1" "$WORK/trace.txt" 2>/dev/null; }
frame_window() {
  for w in $(xdotool search --classname vimora 2>/dev/null); do
    case "$(xdotool getwindowname "$w" 2>/dev/null)" in *"x 24 bit color"|*colors) echo "$w"; return 0 ;; esac
  done
  return 1
}
wait_until 30 traced "DEMO.BMP - 1200x800x 24 bit color" || fail "the demo picture was not titled"
wait_until 30 frame_window >/dev/null || fail "no frame window"
frame=$(frame_window)
# Lines of text in the file dialog's Files list (its right half, below the field), counted on a
# screenshot as bands of rows holding dark pels.
listed_lines() { # dialog-window
  import -window root "$WORK/dialog.png" 2>/dev/null
  eval "$(xdotool getwindowgeometry --shell "$1")"
  /usr/bin/python3 - "$WORK/dialog.png" "$X" "$Y" "$WIDTH" "$HEIGHT" <<'PY'
import sys
from PIL import Image
img = Image.open(sys.argv[1]).convert("L")
x, y, w, h = map(int, sys.argv[2:6])
box = img.crop((x + w * 50 // 100, y + h * 33 // 100, x + w * 95 // 100, y + h * 85 // 100))
rows = [any(box.getpixel((i, j)) < 96 for i in range(box.width)) for j in range(box.height)]
print(sum(1 for j in range(len(rows)) if rows[j] and (j == 0 or not rows[j - 1])))
PY
}
# Presses the key that opens the dialog titled $2 unless it is open; true once it is. Under
# load a key can reach the frame before a closing menu or box has handed the focus back.
open_dialog() {
  window_titled "$2" >/dev/null && return 0
  key "$1"
  sleep 0.5
  window_titled "$2" >/dev/null
}
key() { xdotool windowfocus --sync "$frame" 2>/dev/null; xdotool key "$@"; }
# Replaces the file-name field's text (the initial pattern) with a typed name, then Enter.
type_name() {
  xdotool key End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
  xdotool type --delay 20 "$1"
  xdotool key Return
}

# Load: the dialog opens, lists only the picture, and the chosen one is shown and titled.
wait_until 30 open_dialog alt+l "Source Bitmap Selection" || fail "Alt+l opened no Load dialog"
dialog=$(window_titled "Source Bitmap Selection")
type_name "$(echo "$WORK/pics" | tr / '\\')"
# pics holds red.png and notes.txt: the list shows one line, red.png.
wait_until 20 test "$(listed_lines "$dialog")" = 1 ||
  fail "the Load dialog lists $(listed_lines "$dialog") files in pics, not 1"
cp "$WORK/dialog.png" "$WORK/load-dialog.png"
type_name "red.png"
wait_until 30 traced "RED.PNG - 64x48x 24 bit color" || fail "the chosen file was not titled"
[ "$(xdotool getwindowname "$frame")" = "RED.PNG - 64x48x 24 bit color" ] || fail "X title"
echo "Load: listed red.png only, shown and titled"

# Save: a typed name writes the shown picture.
wait_until 30 open_dialog alt+s "Save Bitmap Selection" || fail "Alt+s opened no Save dialog"
type_name "out.png"
wait_until 30 traced "written " || fail "nothing written"
wait_until 10 test -s "$WORK/pics/out.png" || fail "no out.png beside the shown picture"
/usr/bin/python3 -c "
import sys
from PIL import Image
a, b = (Image.open(p).convert('RGB') for p in sys.argv[1:])
sys.exit(a.size != b.size or a.tobytes() != b.tobytes())
" "$WORK/pics/out.png" "$WORK/pics/red.png" || fail "Pillow does not read out.png as the shown picture"
echo "Save: out.png holds the shown picture"

# The RLE export, from the menu by keyboard: the File pull-down's third item.
exported() {
  test -s "$WORK/pics/out.RLE" && return 0
  key Escape Escape F10 Down Down Down Return
  sleep 1
  test -s "$WORK/pics/out.RLE"
}
wait_until 30 exported || fail "no out.RLE beside out.png"
/usr/bin/python3 "$checker" "$WORK/pics/out.RLE" "$WORK/pics/red.png" || fail "out.RLE rejected"
echo "RLE export: out.RLE accepted by the strict checker"

# A failed load: the two texts in order.
wait_until 30 open_dialog alt+l "Source Bitmap Selection" || fail "no second Load dialog"
type_name "missing.png"
wait_until 20 traced "msgbox Vimora Displayer Error!: Error opening file!" || fail "no first failure box"
# Enter on the box that is up, once it has the focus; true once the next text is traced.
answered_until() {
  traced "$1" && return 0
  box=$(window_titled "Vimora Displayer Error!") &&
    xdotool windowfocus --sync "$box" 2>/dev/null && xdotool key Return
  sleep 0.3
  traced "$1"
}
wait_until 30 answered_until "Error loading file:  <" || fail "no second failure box"
first=$(grep -n "Error opening file!" "$WORK/trace.txt" | head -1 | cut -d: -f1)
second=$(grep -n "Error loading file:  <" "$WORK/trace.txt" | head -1 | cut -d: -f1)
[ "$first" -lt "$second" ] || fail "failure texts out of order"
import -window root "$WORK/failure.png"
no_box() { ! window_titled "Vimora Displayer Error!" >/dev/null; }
# Enter once the box has the focus (the first box may still be going when the second is traced).
closed_by_enter() {
  no_box && return 0
  box=$(window_titled "Vimora Displayer Error!") &&
    xdotool windowfocus --sync "$box" 2>/dev/null && xdotool key Return
  sleep 0.3
  no_box
}
wait_until 20 closed_by_enter || fail "the second failure box did not close"
echo "a failed load showed its two texts in order"

key F3
wait_until 20 sh -c "! kill -0 $APP_PID 2>/dev/null" || fail "F3 did not end the viewer"
wait "$APP_PID"; status=$?; APP_PID=
[ "$status" = 1 ] || fail "exit status $status"
echo "F3 ended the viewer with exit status 1"
