#!/usr/bin/env bash
# The viewer's dealings with its surroundings under a window manager (or on the bare server) of
# a private Xvfb: a slide show started minimized shows its slides once restored, whoever restores
# it; a window manager that stops answering holds neither a start nor a dialog; the idle viewer
# sleeps (no wake-ups while shown, covered or minimized). Prints one "check NAME: ok|FAIL ..."
# line per check and fails if any failed.
#   wm_environment.sh VIMORA_BINARY DEMO_TOOL none|openbox|xfwm4|fluxbox
set -u
vimora=$(readlink -f "$1") demo_tool=$(readlink -f "$2") wm=$3
. "$(dirname "$0")/../display/xvfb_lib.sh"
command -v xwininfo >/dev/null 2>&1 || { echo "skip: xwininfo missing"; exit 77; }
"$demo_tool" "$WORK/demo" 1 >/dev/null || fail "no demo show"
VIMORA_TEST_WM=$wm start_xvfb
export VIMORA_DISPLAY=sdl SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"

check() { # name detail command...: ok when the command succeeds within 20 s
  local name=$1 detail=$2; shift 2
  if wait_until 20 "$@"; then report "$name" ok; else report "$name" FAIL "$detail"; fi
}

DEMO="DEMO.BMP - 1200x800x 24 bit color"
WHEEL="WHEEL.PNG - 800x800x 24 bit color"
TRACE="$WORK/trace.txt"
start_viewer() { # arguments...
  [ -s "$TRACE" ] && cat "$TRACE" >>"$WORK/trace-earlier.txt"
  : >"$TRACE"
  (cd "$WORK/demo" && VIMORA_TRACE="$TRACE" exec "$vimora" "$@") >"$WORK/viewer-out.txt" 2>&1 &
  APP_PID=$!
}
stop_viewer() {
  [ -n "$APP_PID" ] || return 0
  kill "$APP_PID" 2>/dev/null
  wait "$APP_PID" 2>/dev/null
  APP_PID=
}
frame_window() { WID=$(xdotool search --classname vimora 2>/dev/null | head -n1); [ -n "$WID" ]; }
titled() { window_titled "$1" >/dev/null; }
iconic() {
  if [ "$wm" = none ]; then
    geometry && [ "$MAPSTATE" = IsViewable ] && [ "$GW" -le 200 ] && [ "$GH" -le 60 ]
  else
    xprop -id "$WID" WM_STATE 2>/dev/null | grep -q 'window state: Iconic'
  fi
}
# The middle of the client shows a picture (many colours), not the blank window colour.
picture_shown() {
  geometry && [ "$MAPSTATE" = IsViewable ] && [ "$GW" -gt 200 ] || return 1
  import -window root "$WORK/shot.png" 2>/dev/null || return 1
  local colours
  colours=$(convert "$WORK/shot.png" -crop "$((GW / 2))x$((GH / 3))+$((GX + GW / 4))+$((GY + GH / 3))" \
    +repage -unique-colors -format "%w" info: 2>/dev/null)
  [ "${colours:-0}" -ge 64 ]
}
host_restored() { [ "$(grep '^framepos ' "$TRACE" | tail -n1 | grep -c minimized)" = 0 ]; }
restore_from_icon() {
  if [ "$wm" = none ]; then
    geometry && xdotool mousemove $((GX + 20)) $((GY + 10)) click --repeat 2 --delay 80 1
  else
    wmctrl -i -a "$WID"  # as a task list asks: the manager restores, not the viewer
  fi
}

# ---- 1. A show started minimized shows its slides once restored ------------------------------
start_viewer demo.sld /S /I
wait_until 30 frame_window || fail "no frame for the minimized show"
check show-starts-iconic "not iconic" iconic
restore_from_icon
check show-restored-host "the host still has the frame minimized" host_restored
check show-restored-drawn "the restored frame shows no picture" picture_shown
import -window root "$WORK/01-show-restored.png"
stop_viewer

# ---- 2. A window manager that stops answering holds no start and no dialog -------------------
if [ "$wm" = none ]; then
  echo "check stopped-manager: skipped (no manager)"
else
  wm_group=$(pgrep -g "$WM_PID" | tr '\n' ' ')
  kill -STOP $wm_group
  # The show goes on (its titles change on the X window) while its frame waits for the manager.
  start_viewer demo.sld /S
  check stopped-manager-start "the display stopped at the frame's map" titled "$WHEEL"
  kill -CONT $wm_group
  wait_until 30 frame_window || fail "no frame"
  check stopped-manager-shown "the frame was not drawn once the manager answered" picture_shown
  # A dialog opened while the manager is stopped: the viewer goes on (the next slide's title).
  focus_window "$WID"
  kill -STOP $wm_group
  xdotool key F1
  title_now=$(xdotool getwindowname "$WID")
  title_changed() { [ "$(xdotool getwindowname "$WID" 2>/dev/null)" != "$title_now" ]; }
  check stopped-manager-dialog "the display stopped at the dialog's map" title_changed
  kill -CONT $wm_group
  help_shown() { window_titled --shown "Vimora Help Facility" >/dev/null; }
  check stopped-manager-dialog-shown "no Help once the manager answered" help_shown
  import -window root "$WORK/02-help-after-stop.png"
  stop_viewer
fi

# ---- 3. The idle viewer sleeps: shown, covered by another window, minimized ---------------------
switches() { # every thread's context switches
  cat /proc/"$APP_PID"/task/*/status 2>/dev/null |
    awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {s += $2} END {print s + 0}'
}
# A second without a wake-up, within the time-out (the window may be settling at first); the
# viewer that polled woke 10 times in every second.
quiet_second() {
  local a b
  a=$(switches)
  sleep 1
  b=$(switches)
  LAST_SWITCHES=$((b - a))
  [ "$LAST_SWITCHES" -le 1 ]
}
check_quiet() { # name
  if wait_until 20 quiet_second; then report "$1" ok; else report "$1" FAIL "woke $LAST_SWITCHES times a second"; fi
}
start_viewer demo.bmp /X:100 /Y:100 /W:640 /H:480
wait_until 30 frame_window || fail "no frame for the idle checks"
check idle-frame-drawn "no picture" picture_shown
check_quiet idle-shown
xmessage -name cover -geometry 1280x1024+0+0 cover >/dev/null 2>&1 &
cover_pid=$!
covered() { xdotool search --onlyvisible --classname cover >/dev/null 2>&1; }
wait_until 20 covered || report cover FAIL "no covering window"
check_quiet idle-covered
kill "$cover_pid" 2>/dev/null
wait "$cover_pid" 2>/dev/null
focus_window "$WID"
check idle-active "the window manager did not activate the frame" manager_active_is "$WID"
if [ "$wm" = none ]; then
  geometry && xdotool mousemove $((GX + GW - 35)) $((GY + 14)) click 1  # the minimize button
else
  xdotool windowminimize "$WID"
fi
check idle-minimize "not iconic" iconic
check_quiet idle-minimized
stop_viewer

echo "$failures check(s) failed under $wm; screenshots in $WORK"
if [ -n "${WM_SESSION_KEEP:-}" ]; then mkdir -p "$WM_SESSION_KEEP" && cp -r "$WORK"/. "$WM_SESSION_KEEP"; fi
[ "$failures" -eq 0 ]
