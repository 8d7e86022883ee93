#!/usr/bin/env bash
# Typing into the file dialogs as a user does, under a window manager (or on the bare server) of
# a private Xvfb, with the US, German and French layouts (setxkbmap): one key press is one
# character (xdotool type of the shifted punctuation, AltGr characters, dead keys), the initial
# "*" is selected so a typed name replaces it, Ctrl+A and the X clipboard work in the field,
# menu mnemonics still work, and a failed load's error box (owned by the
# desktop) stays above the frame when the frame is clicked. Every check prints one
# "check NAME: ok|FAIL ..." line; the script runs them all and fails if any failed.
#   typing_session.sh VIMORA_BINARY DEMO_TOOL none|openbox|xfwm4|fluxbox
set -u
vimora=$(readlink -f "$1") demo_tool=$(readlink -f "$2") wm=$3
. "$(dirname "$0")/../display/xvfb_lib.sh"
for tool in setxkbmap xclip xwininfo; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skip: $tool missing"; exit 77; }
done
start_demo_session "$demo_tool" "$wm"

TRACE="$WORK/trace.txt"
(cd "$WORK" && VIMORA_TRACE="$TRACE" exec "$vimora" demo.bmp /X:40 /Y:40 /W:640 /H:480) \
  >"$WORK/viewer-out.txt" 2>"$WORK/viewer-stderr.txt" &
APP_PID=$!
find_frame() { WID=$(window_titled "DEMO.BMP - 1200x800x 24 bit color"); }
wait_until 30 find_frame || fail "no frame"
traced() { grep -Fxq -- "$1" "$TRACE" 2>/dev/null; }
shown() { window_titled --shown "$1" >/dev/null; }
not_shown() { ! shown "$1"; }
# Opens the dialog titled $2 with the keys $1 (once the frame has the focus); true once it is up.
# The wait is generous: keys pressed again would reach the dialog while it opens.
open_dialog() {
  shown "$2" && return 0
  focus_window "$WID" >/dev/null 2>&1
  xdotool key --clearmodifiers "$1"
  wait_until 15 shown "$2"
}
focus_dialog() { local w; w=$(window_titled --shown "$1") && focus_window "$w" >/dev/null 2>&1; }
# The field's text on Enter, as the dialog traces it.
field_submitted() { traced "filefield $1"; }
saved() { [ -s "$WORK/$1" ]; }

# Characters that need Shift on a US keyboard, and on the other layouts, what AltGr and a dead
# key give. A "*" in the last name part makes the text a pattern, so nothing is saved.
punctuation='_:!*()?+<>|~"{}'
for layout in us de fr; do
  setxkbmap "$layout" || { report "layout-$layout" FAIL "setxkbmap $layout"; continue; }
  case $layout in
    us) altgr=() dead=() extra='' ;;
    de) altgr=(ISO_Level3_Shift+q ISO_Level3_Shift+ssharp ISO_Level3_Shift+less) dead=(dead_acute e) extra='@\|é' ;;
    fr) altgr=(ISO_Level3_Shift+agrave ISO_Level3_Shift+underscore ISO_Level3_Shift+minus) dead=(dead_circumflex e) extra='@\|ê' ;;
  esac
  wait_until 30 open_dialog alt+s "Save Bitmap Selection" || { report "save-$layout" FAIL "Alt+s opened no Save dialog"; continue; }
  focus_dialog "Save Bitmap Selection"
  # Typed over the selected "*": the field holds exactly what was typed.
  [ ${#altgr[@]} -gt 0 ] && xdotool key --delay 40 "${altgr[@]}" "${dead[@]}"
  xdotool type --delay 40 "$punctuation"
  xdotool key Return
  check "one-key-one-char-$layout" "the field held $(grep '^filefield ' "$TRACE" | tail -n1)" \
    field_submitted "$extra$punctuation"
  # Ctrl+A selects it all; the typed name replaces it and is saved under exactly that name.
  xdotool key ctrl+a
  xdotool type --delay 40 "my_copy-($layout).png"
  xdotool key Return
  check "typed-name-saved-$layout" "no my_copy-($layout).png; $(ls "$WORK" | tr '\n' ' ')" saved "my_copy-($layout).png"
  check "save-closed-$layout" "the Save dialog stayed" not_shown "Save Bitmap Selection"
done
setxkbmap us

# The next Save starts with "*" selected: typing replaces it.
wait_until 30 open_dialog alt+s "Save Bitmap Selection" || fail "no Save dialog"
focus_dialog "Save Bitmap Selection"
xdotool type --delay 40 "typed.png"
xdotool key Return
check initial-text-replaced "no typed.png; the field held $(grep '^filefield ' "$TRACE" | tail -n1)" saved typed.png

# Copy: Ctrl+C puts the selection on the X clipboard.
wait_until 30 open_dialog alt+s "Save Bitmap Selection" || fail "no Save dialog"
focus_dialog "Save Bitmap Selection"
xdotool type --delay 40 "copied.png"
xdotool key ctrl+a ctrl+c
clipboard_is() { [ "$(timeout 5 xclip -o -selection clipboard 2>/dev/null)" = "$1" ]; }
check ctrl-c-copies "the clipboard held '$(timeout 5 xclip -o -selection clipboard 2>/dev/null)'" clipboard_is copied.png
xdotool key Escape
wait_until 15 not_shown "Save Bitmap Selection"
# Paste: Ctrl+V replaces the selected "*" with the clipboard's text; Home goes to the start.
printf 'pasted.png' | xclip -quiet -selection clipboard >/dev/null 2>&1 &
XCLIP_PID=$!
wait_until 10 clipboard_is pasted.png
wait_until 30 open_dialog alt+s "Save Bitmap Selection" || fail "no Save dialog"
focus_dialog "Save Bitmap Selection"
xdotool key ctrl+v Home
xdotool type --delay 40 "re"
xdotool key Return
check ctrl-v-pastes "no repasted.png; the field held $(grep '^filefield ' "$TRACE" | tail -n1)" saved repasted.png
kill "$XCLIP_PID" 2>/dev/null
wait "$XCLIP_PID" 2>/dev/null

# Menu mnemonics are typed characters too: F10, then "f" opens File and "l" its Load item.
focus_window "$WID" >/dev/null 2>&1
xdotool key F10 f
pulldown_open() { xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null | while read -r w; do
  xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes' && echo "$w"; done | grep -q .; }
wait_until 15 pulldown_open || report mnemonic-menu FAIL "F10 f opened no pull-down"
xdotool key l
check mnemonic-item "l in the File pull-down opened no Load dialog" shown "Source Bitmap Selection"

# A failed load's box belongs to the desktop: it is the frame's transient and stays above it
# when the frame is clicked.
focus_dialog "Source Bitmap Selection"
xdotool type --delay 40 "missing.png"
xdotool key Return
box_up() { BOX=$(window_titled --shown "Vimora Displayer Error!"); }
check error-box "no error box" box_up
box_up
transient_for_frame() {
  box_up || return 1
  local t
  t=$(xprop -id "$BOX" WM_TRANSIENT_FOR 2>/dev/null | grep -o '0x[0-9a-f]*') || return 1
  [ $((t)) -eq "$WID" ]
}
check box-transient "WM_TRANSIENT_FOR: $(xprop -id "${BOX:-0}" WM_TRANSIENT_FOR 2>&1)" transient_for_frame
# Stacking order, bottom to top: the root's children on the bare server, else the manager's list.
stacked_above() { # upper lower
  local order w n=0 hi= lo=
  if [ "$wm" = none ]; then
    order=$(xwininfo -root -children | awk '/^ +0x/ {print $1}' | tac)
  else
    order=$(xprop -root _NET_CLIENT_LIST_STACKING | tr ',' '\n' | grep -o '0x[0-9a-f]*')
  fi
  for w in $order; do
    n=$((n + 1))
    [ $((w)) -eq "$1" ] && hi=$n
    [ $((w)) -eq "$2" ] && lo=$n
  done
  [ -n "$hi" ] && [ -n "$lo" ] && [ "$hi" -gt "$lo" ]
}
eval "$(xdotool getwindowgeometry --shell "$WID")"
xdotool mousemove $((X + 60)) $((Y + HEIGHT - 60)) click 1
frame_focused() { window_focused "$WID"; }
wait_until 15 frame_focused
# The frame shows active once the click has been handled (its title bar's colour).
title_active() {
  import -window root "$WORK/shot.png" 2>/dev/null &&
    [ "$(screen_pixel "$WORK/shot.png" $((X + WIDTH / 2)) $((Y + 6)) | tr A-F a-f)" = b9cfea ]
}
wait_until 15 title_active
box_above_frame() { box_up && stacked_above "$BOX" "$WID"; }
check box-above-clicked-frame "the frame went over the error box" box_above_frame
import -window root "$WORK/box-after-click.png"
# Both boxes of the failed load answered, the frame takes keys again: F3 ends the program.
answer() { box_up && focus_window "$BOX" >/dev/null 2>&1 && xdotool key Return; }
answer
second_box() { grep -q '^msgbox Vimora Displayer Error!: Error loading file:  <.*missing\.png>$' "$TRACE"; }
check second-box "no second box" second_box
check second-box-transient "the second box is not the frame's transient" transient_for_frame
answer
check boxes-closed "a box stayed" not_shown "Vimora Displayer Error!"
focus_window "$WID" >/dev/null 2>&1
xdotool key F3
ended() { ! kill -0 "$APP_PID" 2>/dev/null; }
check f3-ends "F3 did not end the viewer" ended

echo "$failures check(s) failed under $wm; screenshots in $WORK"
if [ -n "${TYPING_SESSION_KEEP:-}" ]; then mkdir -p "$TYPING_SESSION_KEEP" && cp -r "$WORK"/. "$TYPING_SESSION_KEEP"; fi
[ "$failures" -eq 0 ]
