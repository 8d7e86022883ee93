#!/usr/bin/env bash
# The alarm writes nothing on standard error: with no sound server or card (and a runtime
# folder the sound libraries cannot use) it is silent, and the program's errors stay its own.
#   quiet_alarm.sh VIMORA_BINARY
set -u
vimora=$(readlink -f "$1")
. "$(dirname "$0")/../display/xvfb_lib.sh"
start_xvfb
export VIMORA_DISPLAY=sdl VIMORA_TRACE="$WORK/trace.txt"
unset SDL_AUDIODRIVER PULSE_SERVER PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR PULSE_RUNTIME_PATH
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"
# A home and runtime folder nothing may write to, as in a sandbox.
mkdir -p "$WORK/home"
chmod 555 "$WORK/home"
# /E: a file that cannot be opened sounds the alarm, twice, with no message box.
(cd "$WORK" && HOME="$WORK/home" XDG_RUNTIME_DIR=/proc exec "$vimora" missing.bmp /E) \
  >"$WORK/out.txt" 2>"$WORK/stderr.txt" &
APP_PID=$!
two_alarms() { local n; n=$(grep -c '^alarm ' "$WORK/trace.txt" 2>/dev/null); [ "${n:-0}" -ge 2 ]; }
wait_until 30 two_alarms || fail "no two alarms in the trace"
# The audio device opens and closes on the display thread: a frame shown after the alarms
# proves it has passed them.
frame() { window_titled "Vimora File Displayer" >/dev/null; }
wait_until 30 frame || fail "no frame"
kill "$APP_PID"
wait "$APP_PID" 2>/dev/null
APP_PID=
[ -s "$WORK/stderr.txt" ] && { echo "standard error:"; cat "$WORK/stderr.txt"; fail "the alarm printed"; }
echo "ok: two alarms, nothing on standard error"
