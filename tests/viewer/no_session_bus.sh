#!/usr/bin/env bash
# Started where no session bus is named or at its usual place, the viewer launches none: the
# D-Bus library's launch from the threaded viewer held the display up (for ever when its forked
# child hung), and no window reached the screen. strace sees the launch try.
#   no_session_bus.sh VIMORA_BINARY DEMO_TOOL
set -u
vimora=$(readlink -f "$1") demo_tool=$(readlink -f "$2")
command -v strace >/dev/null 2>&1 || { echo "skip: strace missing"; exit 77; }
. "$(dirname "$0")/../display/xvfb_lib.sh"
start_demo_session "$demo_tool" none
unset DBUS_SESSION_BUS_ADDRESS
mkdir -p "$WORK/runtime"
chmod 700 "$WORK/runtime"
# No picture: the decoder process's filter and a tracer do not mix.
(cd "$WORK" && XDG_RUNTIME_DIR="$WORK/runtime" exec strace -f -qq -e trace=execve -o "$WORK/exec.txt" \
  "$vimora") >/dev/null 2>"$WORK/stderr.txt" &
APP_PID=$!
shown() { window_titled "Vimora File Displayer" >/dev/null; }
wait_until 60 shown || { cat "$WORK/stderr.txt"; fail "no frame shown"; }
# The viewer, not its tracer (which would wait on it): strace ends with it.
kill "$(pgrep -P "$APP_PID" -x vimora)" 2>/dev/null
wait "$APP_PID" 2>/dev/null
APP_PID=
if grep -q 'dbus-launch' "$WORK/exec.txt"; then
  grep 'dbus-launch' "$WORK/exec.txt" | head -n 3
  fail "the viewer tried to launch a session bus"
fi
echo "ok: the frame shown, no session bus launched"
