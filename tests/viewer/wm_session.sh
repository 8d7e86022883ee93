#!/usr/bin/env bash
# The viewer under a window manager (or on the bare server) of a private Xvfb, as a user drives
# it: placement, maximize and restore through the frame's buttons, a title-bar double click and
# the window manager, minimize, the Help dialog staying above a clicked frame with the focus,
# Alt+D, keys after menus and dialogs, an inactive title bar, a closed X window, a title-bar
# click and drags. Every check prints one "check NAME: ok|FAIL ..." line; the script runs them
# all and fails if any failed.
#   wm_session.sh VIMORA_BINARY DEMO_TOOL none|openbox|xfwm4|fluxbox
set -u
vimora=$(readlink -f "$1") demo_tool=$(readlink -f "$2") wm=$3
. "$(dirname "$0")/../display/xvfb_lib.sh"
command -v xwininfo >/dev/null 2>&1 || { echo "skip: xwininfo missing"; exit 77; }
/usr/bin/python3 -c 'import PIL' 2>/dev/null || { echo "skip: no python3-pil"; exit 77; }
start_demo_session "$demo_tool" "$wm"

check_context() { geometry; echo "frame now ${GX:-?} ${GY:-?} ${GW:-?} ${GH:-?} ${MAPSTATE:-?}"; }

TITLE="DEMO.BMP - 1200x800x 24 bit color"
VIEWER_OUT="$WORK/viewer-stderr.txt"
TRACE="$WORK/trace.txt"
# Starts the viewer with the given options and waits for its frame (WID).
start_viewer() {
  # Each start reads a trace of its own; the earlier ones stay for a failure's report.
  [ -s "$TRACE" ] && cat "$TRACE" >>"$WORK/trace-earlier.txt"
  : >"$TRACE"
  (cd "$WORK" && VIMORA_TRACE="$TRACE" exec "$vimora" demo.bmp "$@") >"$WORK/viewer-out.txt" \
    2>"$VIEWER_OUT" &
  APP_PID=$!
  WID=
  wait_until 30 find_frame || return 1
}
alive() { kill -0 "$APP_PID" 2>/dev/null; }
no_x_error() { ! grep -Eq 'X Error|BadWindow|BadMatch|X_' "$VIEWER_OUT"; }

# The host's own idea of the frame: its last "framepos" trace line, in X terms.
host_rect_matches() {
  geometry || return 1
  local line
  line=$(grep '^framepos ' "$TRACE" | tail -n1) || return 1
  set -- $(sed -E 's/.*framepos [0-9A-F]+ (-?[0-9]+) (-?[0-9]+) ([0-9]+) ([0-9]+).*/\1 \2 \3 \4/' <<<"$line")
  [ $# -eq 4 ] && [ "$1 $((1024 - $2 - $4)) $3 $4" = "$GX $GY $GW $GH" ]
}
# The frame fills its X window: its border is at the window's far corner, its title bar runs
# across, and the middle shows the picture (many colours).
frame_drawn() {
  geometry || return 1
  import -window root "$WORK/shot.png" 2>/dev/null || return 1
  /usr/bin/python3 - "$WORK/shot.png" "$GX" "$GY" "$GW" "$GH" 2>/dev/null <<'PY'
import sys
from PIL import Image
img = Image.open(sys.argv[1]).convert("RGB")
x, y, w, h = map(int, sys.argv[2:6])
px = lambda a, b: "%02x%02x%02x" % img.getpixel((a, b))
corner = px(x + w - 2, y + h - 2) == "c0c0c0" and px(x + 1, y + h - 1) == "404040"
title = px(x + w // 2, y + 6) in ("b9cfea", "dcdcdc")
middle = img.crop((x + w // 4, y + h // 3, x + 3 * w // 4, y + 2 * h // 3))
colours = len(middle.getcolors(1 << 20) or [])
sys.exit(0 if corner and title and colours >= 64 else 1)
PY
}
title_colour_is() { # rrggbb
  geometry && import -window root "$WORK/shot.png" 2>/dev/null &&
    [ "$(screen_pixel "$WORK/shot.png" $((GX + GW / 2)) $((GY + 6)) | tr A-F a-f)" = "$1" ]
}
maximized() { geometry && [ "$GW" -ge 1000 ] && [ "$GH" -ge 900 ] && frame_drawn; }
restored() { geometry_is 100 444 640 480 && frame_drawn; }
# Frame parts in window coordinates (top-left origin): title-bar middle, maximize, minimize.
click_at() { # x y [clicks]
  geometry || return 1
  xdotool mousemove $((GX + $1)) $((GY + $2)) click --repeat "${3:-1}" --delay 80 1
}
click_max() { geometry && click_at $((GW - 14)) 14; }
click_min() { geometry && click_at $((GW - 35)) 14; }
focus_frame() { focus_window "$WID"; }
iconic() {
  if [ "$wm" = none ]; then
    geometry && [ "$MAPSTATE" = IsViewable ] && [ "$GW" -le 200 ] && [ "$GH" -le 60 ]
  else
    xprop -id "$WID" WM_STATE 2>/dev/null | grep -q 'window state: Iconic'
  fi
}
visible_windows() { xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null | wc -l; }
# A pull-down (an override-redirect window of ours) whose left edge is right of File's.
pulldown_right_of_file() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null); do
    [ "$w" = "$WID" ] && continue
    xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
    local x
    x=$(xwininfo -id "$w" | sed -n 's/.*Absolute upper-left X: *//p')
    geometry && [ "$x" -gt $((GX + 40)) ] && return 0
  done
  return 1
}
no_pulldown() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes' && return 1
  done
  return 0
}
help_window() { HELP=$(window_titled --shown "Vimora Help Facility"); }
no_help() { ! help_window; }
# The Help dialog is above the frame (stacking order of the root's children or the window
# manager's list) and holds the X focus.
help_on_top() {
  help_window || return 1
  local order
  if [ "$wm" = none ]; then
    order=$(xwininfo -root -children | awk '/^ +0x/ {print $1}' | tac)  # bottom to top
  else
    order=$(xprop -root _NET_CLIENT_LIST_STACKING | tr ',' '\n' | grep -o '0x[0-9a-f]*')
  fi
  local hi fi n=0
  for w in $order; do
    n=$((n + 1))
    [ $((w)) -eq "$HELP" ] && hi=$n
    [ $((w)) -eq "$WID" ] && fi=$n
  done
  [ -n "${hi:-}" ] && [ -n "${fi:-}" ] && [ "$hi" -gt "$fi" ] || return 1
  local focus
  focus=$(xdotool getwindowfocus 2>/dev/null)
  [ "$focus" = "$HELP" ] || xwininfo -id "$HELP" -children 2>/dev/null | grep -qi "$(printf '0x%x' "$focus")"
}

# ---- 1. Placement options and a frame that fills its window -------------------------------
start_viewer /X:100 /Y:100 /W:640 /H:480 || fail "no window titled $TITLE"
check placement "want 100 444 640 480" restored
check host-rect "the host's rectangle and X disagree" host_rect_matches
import -window root "$WORK/01-placed.png"

# ---- 2. Maximize and restore through the frame's buttons ----------------------------------
click_max
check max-button "want geometry and a drawn frame" maximized
check max-host-rect "the host's rectangle and X disagree" host_rect_matches
import -window root "$WORK/02-maximized.png"
click_max
check restore-button "want geometry and a drawn frame" restored
check restore-host-rect "the host's rectangle and X disagree" host_rect_matches
import -window root "$WORK/03-restored.png"

# ---- 3. The same through the window manager ------------------------------------------------
if [ "$wm" != none ]; then
  wmctrl -i -r "$WID" -b add,maximized_vert,maximized_horz
  check wm-maximize "want geometry and a drawn frame" maximized
  check wm-max-host-rect "the host's rectangle and X disagree" host_rect_matches
  import -window root "$WORK/04-wm-maximized.png"
  wmctrl -i -r "$WID" -b remove,maximized_vert,maximized_horz
  check wm-restore "want geometry and a drawn frame" restored
  check wm-restore-host-rect "the host's rectangle and X disagree" host_rect_matches
  import -window root "$WORK/05-wm-restored.png"
fi

# ---- 4. Title bar: a double click maximizes and restores; a press and release moves nothing --
focus_frame
click_at 300 14 2
check title-dblclick "want geometry" maximized
click_at 300 14 2
check title-dblclick-restore "want geometry" restored
geometry
xdotool mousemove $((GX + 300)) $((GY + 14)) mousedown 1 mouseup 1
xdotool mousemove $((GX + 450)) $((GY + 150))
xdotool mousemove $((GX + 460)) $((GY + 160))
check title-click-no-move "the frame followed the pointer" restored
# The key after it reaches the frame: Alt+D opens Drawing (its pull-down right of File's).
focus_frame
xdotool key alt+d
check alt-d-drawing "no Drawing pull-down" pulldown_right_of_file
import -window root "$WORK/06-alt-d.png"
xdotool key Escape Escape
check menu-closed "the pull-down stayed open" no_pulldown

# ---- 5. Help stays above the frame and keeps the focus; keys reach the frame afterwards ------
focus_frame
xdotool key F1
check help-open "F1 gave no Help dialog" help_window
geometry
xdotool mousemove $((GX + GW / 2)) $((GY + GH - 40)) click 1
check help-on-top "a click on the frame put it over Help or took the focus" help_on_top
import -window root "$WORK/07-help-after-click.png"
xdotool key Return
check help-enter "Enter did not close Help" no_help
xdotool key F1
check keys-after-dialog "F1 after Help closed opened no Help" help_window
xdotool key Escape
wait_until 10 no_help

# ---- 6. Title bar inactive while another window has the focus --------------------------------
xmessage -name other -geometry 200x80+900+50 "other" >/dev/null 2>&1 &
other_pid=$!
other=$(timeout 20 xdotool search --sync --onlyvisible --classname other | head -n1)
if [ -n "$other" ]; then
  focus_window "$other"
  check title-inactive "the title bar stayed active" title_colour_is dcdcdc
  import -window root "$WORK/08-inactive.png"
else
  report title-inactive FAIL "xmessage did not show"
fi
kill "$other_pid" 2>/dev/null
wait "$other_pid" 2>/dev/null
focus_frame
check title-active "the title did not turn active again" title_colour_is b9cfea

# ---- 7. Minimize and restore ----------------------------------------------------------------
click_min
check minimize "not iconic" iconic
import -window root "$WORK/09-minimized.png"
if [ "$wm" = none ]; then
  geometry && xdotool mousemove $((GX + 20)) $((GY + 10)) click --repeat 2 --delay 80 1
else
  wmctrl -i -a "$WID"
fi
check unminimize "want geometry" restored
check x-errors "$(grep -m1 -E 'X Error|Bad' "$VIEWER_OUT")" no_x_error

# ---- 8. An X window closed from outside ends nothing with an X error --------------------------
xdotool windowclose "$WID" 2>/dev/null
sleep_done() { ! alive || [ -s "$VIEWER_OUT" ]; }
wait_until 3 sleep_done
if alive || no_x_error; then report windowclose ok; else report windowclose FAIL "$(head -c 200 "$VIEWER_OUT")"; fi
stop_viewer

# ---- 9. /I starts iconified; /Z /X:100 /Y:200 restores to the position given ---------------------
start_viewer /I /X:100 /Y:100 /W:640 /H:480 || fail "no window with /I"
check start-iconified "not iconic" iconic
import -window root "$WORK/10-start-iconified.png"
stop_viewer
start_viewer /Z /X:100 /Y:100 || fail "no window with /Z"
check start-zoomed "want geometry" maximized
click_max
restored_at_100() { geometry && [ "$GX" = 100 ] && [ "$((GY + GH))" = 924 ] && frame_drawn; }
check zoom-restore-position "want geometry" restored_at_100
stop_viewer

# ---- 10. Title bar: a click activates and moves nothing, a press and drag moves the frame ------
start_viewer /X:100 /Y:100 /W:640 /H:480 || fail "no window for the drag"
check drag-start "want 100 444 640 480" restored
xmessage -name other -geometry 200x80+900+50 "other" >/dev/null 2>&1 &
other_pid=$!
other=$(timeout 20 xdotool search --sync --onlyvisible --classname other | head -n1)
[ -n "$other" ] && focus_window "$other"
check drag-inactive "the title bar stayed active" title_colour_is dcdcdc
click_at 200 10
check title-click-activates "the title bar stayed inactive" title_colour_is b9cfea
check title-click-stays "the frame moved" restored
check title-click-manager-active "the window manager did not activate the frame" manager_active_is "$WID"
# Within a few pels of the pointer's travel: a manager may place its frame a little apart.
moved_by() { # x y dx dy
  geometry && [ $((GX - $1 - $3)) -ge -12 ] && [ $((GX - $1 - $3)) -le 12 ] &&
    [ $((GY - $2 - $4)) -ge -12 ] && [ $((GY - $2 - $4)) -le 12 ]
}
# Dragged in steps as a hand moves, the button let go once the frame has followed (as a user
# watches it do, the hand never quite still: a manager that took the move late sees motion).
drag_title() { # dx dy
  geometry || return 1
  local x=$((GX + 300)) y=$((GY + 10)) x0=$GX y0=$GY i
  xdotool mousemove "$x" "$y" mousedown 1
  for i in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $((x + $1 * i / 10)) $((y + $2 * i / 10))
    sleep 0.03
  done
  local wiggle=0
  held_still() {
    wiggle=$((1 - wiggle))
    xdotool mousemove $((x + $1 + wiggle)) $((y + $2))
    moved_by "$x0" "$y0" "$1" "$2"
  }
  wait_until 10 held_still "$1" "$2"
  xdotool mouseup 1
}
moved_and_drawn() { moved_by "$@" && frame_drawn; }
drag_title 150 80
check title-drag "want about 250 524" moved_and_drawn 100 444 150 80
check title-drag-host-rect "the host's rectangle and X disagree" host_rect_matches
check title-drag-ended "the window manager kept the pointer grabbed" pointer_free
import -window root "$WORK/11-dragged.png"
geometry
x0=$GX y0=$GY
drag_title -100 -50
check title-drag-again "want about $((x0 - 100)) $((y0 - 50))" moved_and_drawn "$x0" "$y0" -100 -50
check title-drag-again-host-rect "the host's rectangle and X disagree" host_rect_matches
kill "$other_pid" 2>/dev/null
wait "$other_pid" 2>/dev/null
stop_viewer

echo "$failures check(s) failed under $wm; screenshots in $WORK"
# WM_SESSION_KEEP=DIR keeps the screenshots and logs.
if [ -n "${WM_SESSION_KEEP:-}" ]; then mkdir -p "$WM_SESSION_KEEP" && cp -r "$WORK"/. "$WM_SESSION_KEEP"; fi
[ "$failures" -eq 0 ]
