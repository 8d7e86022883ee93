#!/usr/bin/env bash
# Saving on a real display (a private Xvfb, the SDL display; VIMORA_TEST_WM picks a window
# manager): of names differing only in case the one given on the command line opens; saving over
# an existing file asks "<NAME> already exists. Replace it?", No goes back to the dialog and
# changes nothing, Yes replaces it; a,b.png and back\slash.png open from the Load dialog as
# listed; closing during a save waits for it and the file is complete; a second close ends at
# once and leaves no unfinished file; SIGTERM during a save, or a lost display, leaves none
# either. Exits 77 (skipped) without Xvfb or its tools.
#   save_real_window.sh VIMORA_BINARY
set -uo pipefail
vimora=$(readlink -f "$1")
source "$(dirname "$0")/../display/xvfb_lib.sh"
/usr/bin/python3 -c 'import PIL' 2>/dev/null || { echo "skip: no python3-pil"; exit 77; }

mkdir "$WORK/pics"
/usr/bin/python3 -c "
import os
from PIL import Image
Image.new('RGB', (64, 48), (200, 30, 30)).save('$WORK/pics/red.png')
Image.new('RGB', (20, 20), (0, 0, 255)).save('$WORK/pics/keep.png')
Image.new('RGB', (30, 10), (0, 200, 0)).save('$WORK/pics/a,b.png')
os.mkdir('$WORK/case')
for name, size in (('photo.png', (11, 11)), ('PHOTO.png', (22, 22)), ('Photo.PNG', (33, 33))):
    Image.new('RGB', size, (90, 90, 90)).save('$WORK/case/' + name)
Image.new('RGB', (10, 30), (0, 0, 200)).save('$WORK/pics/back\\\\slash.png')
# Noise: its PNG takes a good part of a second to write.
Image.frombytes('RGB', (3000, 2000), os.urandom(3000 * 2000 * 3)).save('$WORK/pics/big.bmp')
" || fail "no test pictures"
start_xvfb
export VIMORA_DISPLAY=sdl SDL_AUDIODRIVER=dummy VIMORA_TRACE="$WORK/trace.txt"
# Without a session bus, SDL's start asks D-Bus to launch one through the X server, which can
# stall a start for longer than the waits below on a busy machine; the viewer needs no bus.
export DBUS_SESSION_BUS_ADDRESS=disabled:
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"
wait_until 10 xdotool getmouselocation >/dev/null 2>&1

traced() { grep -Fq -- "$1" "$WORK/trace.txt" 2>/dev/null; }
frame_window() {
  for w in $(xdotool search --classname vimora 2>/dev/null); do
    case "$(xdotool getwindowname "$w" 2>/dev/null)" in *"x 24 bit color") echo "$w"; return 0 ;; esac
  done
  return 1
}
start_viewer() { # picture title
  : >"$WORK/trace.txt"
  (cd "$WORK/pics" && exec "$vimora" "$1" /X:40 /Y:40 /W:640 /H:480) >>"$WORK/viewer.txt" 2>&1 &
  APP_PID=$!
  wait_until 30 traced "$2" || fail "$1 was not titled"
  wait_until 30 frame_window >/dev/null || fail "no frame window"
  frame=$(frame_window)
}
key() { focus_window "$frame" >/dev/null 2>&1; xdotool key "$@"; }
# The key once, then a generous wait for the dialog on the screen: a second press would reach
# the dialog opening meanwhile.
open_dialog() { # key title
  window_titled --shown "$2" >/dev/null && return 0
  key "$1"
  wait_until 10 window_titled --shown "$2" >/dev/null
}
# Replaces whatever the file-name field of the open file dialog holds with a typed name, then
# Enter. The dialog gets the focus first: it may come back while a closing box still has it.
# A manager may still be moving the focus away from the closed box when the dialog is activated:
# keys are typed once the dialog holds the focus.
dialog_focused() { window_focused "$1" && manager_active_is "$1"; }
type_name() {
  local dialog
  dialog=$(window_titled "Save Bitmap Selection" || window_titled "Source Bitmap Selection") &&
    { focus_window "$dialog" >/dev/null 2>&1; wait_until 10 dialog_focused "$dialog"; }
  xdotool key End
  for _ in $(seq 40); do xdotool key BackSpace; done
  xdotool type --delay 20 "$1"
  xdotool key Return
}
# Presses keys on the box titled $1 once it has the focus; true once it has gone.
answer_box() { # title keys...
  local title=$1 box; shift
  box=$(window_titled "$title") || return 0
  focus_window "$box" >/dev/null 2>&1 && xdotool key "$@"
  box_gone() { ! window_titled --shown "$title" >/dev/null; }
  wait_until 10 box_gone
}
ended() { ! kill -0 "$APP_PID" 2>/dev/null; }
unfinished() { ls -A "$WORK/pics" | grep -q '\.new$'; }
writing() { ls -A "$WORK/pics" | grep -q "^\.$1\..*\.new$"; }
# A viewer showing big.bmp, saving it as $1, with the save under way.
saving() { # name
  start_viewer big.bmp "BIG.BMP - 3000x2000x 24 bit color"
  wait_until 30 open_dialog alt+s "Save Bitmap Selection" || fail "no Save dialog for $1"
  type_name "$1"
  wait_until 30 writing "$1" || fail "the save of $1 did not start"
}
same_picture() {
  /usr/bin/python3 -c "
import sys
from PIL import Image
a, b = (Image.open(p).convert('RGB') for p in sys.argv[1:])
sys.exit(a.size != b.size or a.tobytes() != b.tobytes())
" "$1" "$2"
}

# Of files differing only in case, the one spelled as given opens (a file manager starts
# "vimora %f"); the program's capitals do not pick another.
for name in photo.png Photo.PNG; do
  : >"$WORK/trace.txt"
  (cd "$WORK/case" && exec "$vimora" "$name") >>"$WORK/viewer.txt" 2>&1 &
  APP_PID=$!
  size=$([ "$name" = photo.png ] && echo 11x11 || echo 33x33)
  wait_until 30 traced "windowtext" || fail "$name: no title"
  wait_until 30 traced "PHOTO.PNG - ${size}x 24 bit color" || fail "$name did not open as given: $(grep windowtext "$WORK/trace.txt")"
  kill "$APP_PID"; wait "$APP_PID" 2>/dev/null; APP_PID=
done
echo "photo.png and Photo.PNG opened as given beside PHOTO.png"

# Saving over keep.png asks first; No goes back to the dialog and keeps the file.
start_viewer red.png "RED.PNG - 64x48x 24 bit color"
before=$(md5sum <"$WORK/pics/keep.png")
wait_until 30 open_dialog alt+s "Save Bitmap Selection" || fail "Alt+s opened no Save dialog"
type_name "keep.png"
wait_until 20 traced "msgbox Vimora File Displayer: keep.png already exists. Replace it?" ||
  fail "no question before replacing keep.png"
wait_until 20 window_titled "Vimora File Displayer" >/dev/null || fail "the question is not shown"
import -window root "$WORK/replace-question.png"
cp "$WORK/replace-question.png" "/tmp/vimora-replace-question-${VIMORA_TEST_WM:-none}.png" 2>/dev/null
# Yes has the focus: Right moves it to No.
wait_until 20 answer_box "Vimora File Displayer" Right Return || fail "the question did not take No"
wait_until 20 window_titled "Save Bitmap Selection" >/dev/null || fail "No did not return to the dialog"
[ "$(md5sum <"$WORK/pics/keep.png")" = "$before" ] || fail "No replaced keep.png"
echo "No: back in the dialog, keep.png unchanged"
type_name "keep.png"
wait_until 20 sh -c "[ \$(grep -c 'already exists' '$WORK/trace.txt') -ge 2 ]" || fail "no second question"
wait_until 20 answer_box "Vimora File Displayer" Return || fail "the question did not take Yes"
wait_until 30 traced "written " || fail "Yes wrote nothing"
same_picture "$WORK/pics/keep.png" "$WORK/pics/red.png" || fail "keep.png does not hold the shown picture"
echo "Yes: keep.png replaced by the shown picture"

# Names as the Load dialog lists them: a comma and a backslash are part of the name.
wait_until 30 open_dialog alt+l "Source Bitmap Selection" || fail "Alt+l opened no Load dialog"
type_name "a,b.png"
wait_until 30 traced "A,B.PNG - 30x10x 24 bit color" || fail "a,b.png did not open"
wait_until 30 open_dialog alt+l "Source Bitmap Selection" || fail "no second Load dialog"
type_name 'back\slash.png'
wait_until 30 traced "SLASH.PNG - 10x30x 24 bit color" || fail "back\\slash.png did not open"
traced "msgbox" && grep -F msgbox "$WORK/trace.txt" | grep -v "already exists" && fail "a load failed"
echo "a,b.png and back\\slash.png opened as listed"
key F3
wait_until 20 ended || fail "F3 did not end the viewer"
wait "$APP_PID"; APP_PID=

# Closing during a save waits for it.
saving late.png
key F3
wait_until 60 ended || fail "the viewer did not end after its save"
wait "$APP_PID"; status=$?; APP_PID=
[ "$status" = 1 ] || fail "exit status $status after a waited close"
same_picture "$WORK/pics/late.png" "$WORK/pics/big.bmp" || fail "the close lost the save of late.png"
unfinished && fail "an unfinished file is left: $(ls -A "$WORK/pics")"
echo "a close during a save waited: late.png complete"

# A second close while waiting ends at once and removes the unfinished file.
saving never.png
key F3 F3
wait_until 20 ended || fail "a second close did not end the viewer"
wait "$APP_PID"; APP_PID=
unfinished && fail "a second close left an unfinished file: $(ls -A "$WORK/pics")"
echo "a second close ended the viewer and left no unfinished file"

# SIGTERM during a save leaves no unfinished file.
saving term.png
kill -TERM "$APP_PID"
wait_until 20 ended || fail "SIGTERM did not end the viewer"
wait "$APP_PID"; APP_PID=
unfinished && fail "SIGTERM left an unfinished file: $(ls -A "$WORK/pics")"
echo "SIGTERM during a save left no unfinished file"

# A lost display connection during a save leaves no unfinished file.
saving lost.png
[ -n "$WM_PID" ] && { kill -- -"$WM_PID" 2>/dev/null; WM_PID=; }
kill "$XVFB_PID"; wait "$XVFB_PID" 2>/dev/null; XVFB_PID=
wait_until 30 ended || fail "the viewer outlived its display"
wait "$APP_PID"; APP_PID=
unfinished && fail "a lost display left an unfinished file: $(ls -A "$WORK/pics")"
echo "a lost display during a save left no unfinished file"
