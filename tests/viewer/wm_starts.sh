#!/usr/bin/env bash
# Repeated starts of the viewer under a window manager (or on the bare server): every start
# shows its frame and takes the focus with no X error, also after a missing file's two error
# boxes have been answered. The start-up's placement calls race the window manager's
# reparenting, so each start is a fresh try.
#   wm_starts.sh VIMORA_BINARY DEMO_TOOL none|openbox|xfwm4|fluxbox COUNT
set -u
vimora=$(readlink -f "$1") demo_tool=$(readlink -f "$2") wm=$3 count=${4:-20}
. "$(dirname "$0")/../display/xvfb_lib.sh"
start_demo_session "$demo_tool" "$wm"

TRACE="$WORK/trace.txt"
ERR="$WORK/stderr.txt"
alive() { kill -0 "$APP_PID" 2>/dev/null; }
# The window of ours titled $1, shown; sets FOUND.
shown_window() {
  FOUND=$(window_titled --shown "$1") && return 0
  alive || return 0  # stop waiting: it died
  return 1
}
boxes_shown() { [ "$(grep -c '^msgbox ' "$TRACE" 2>/dev/null)" -ge "$1" ]; }
has_focus() { window_focused "$1" || ! alive; }
answer_box() { # the n-th box: wait for it, give it the focus, press Enter; sets problem
  wait_until 30 boxes_shown "$1" || { problem="error box $1 never made"; return 1; }
  wait_until 30 shown_window "Vimora Displayer Error!" && [ -n "$FOUND" ] ||
    { problem="error box $1 not shown"; return 1; }
  focus_window "$FOUND" 2>/dev/null
  xdotool key --clearmodifiers Return
  local box=$FOUND
  gone() { ! xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null | grep -qx "$box"; }
  wait_until 30 gone || { problem="error box $1 stayed after Enter"; return 1; }
}

failed=0
for i in $(seq "$count"); do
  : >"$TRACE"
  if [ $((i % 2)) -eq 0 ]; then file=demo.bmp title="DEMO.BMP - 1200x800x 24 bit color" kind=image
  else file=missing.bmp title="Vimora File Displayer" kind="missing file"; fi
  (cd "$WORK" && VIMORA_TRACE="$TRACE" exec "$vimora" "$file") >/dev/null 2>"$ERR" &
  APP_PID=$!
  problem=
  if [ "$kind" = "missing file" ]; then
    answer_box 1 && answer_box 2
  fi
  if [ -z "$problem" ]; then
    wait_until 30 shown_window "$title" || problem="no frame shown"
    [ -z "$problem" ] && [ -n "$FOUND" ] && { wait_until 30 has_focus "$FOUND" || problem="the frame never got the focus"; }
  fi
  alive || problem="${problem:+$problem; }it died"
  grep -q 'X Error' "$ERR" && problem="${problem:+$problem; }$(grep -m1 -A1 'X Error' "$ERR" | tr '\n' ' ')"
  kill "$APP_PID" 2>/dev/null
  wait "$APP_PID" 2>/dev/null
  APP_PID=
  if [ -n "$problem" ]; then
    echo "start $i ($kind): FAIL: $problem"
    echo "  the trace's last lines:"; tail -n 30 "$TRACE" | sed 's/^/    /'
    [ -s "$ERR" ] && { echo "  standard error:"; tail -n 12 "$ERR" | sed 's/^/    /'; }
    failed=$((failed + 1))
  fi
done
echo "$((count - failed)) of $count starts under $wm without a fault"
[ "$failed" -eq 0 ]
