#!/usr/bin/env bash
# A file dropped on a frame through XDND, as a file manager drops it, reaches the frame's client
# as WM_DROPFILE with the name in host form.
#   drop_window_test.sh DROP_PROBE XDND_DROP
set -u
probe=$1 dropper=$2
. "$(dirname "$0")/xvfb_lib.sh"
start_xvfb

out="$WORK/probe.txt"
ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0" VIMORA_DISPLAY=sdl \
  "$probe" "Vimora drop probe $$" >"$out" 2>"$WORK/probe-stderr.txt" &
APP_PID=$!
wait_until 30 has_line "$out" '^ready' || fail "the probe did not start"
wid=$(timeout 30 xdotool search --sync --name "^Vimora drop probe $$\$" | head -n1)
[ -n "$wid" ] || fail "no probe window"

mkdir -p "$WORK/pics"
file="$WORK/pics/a cat, drawn.png"
convert -size 8x8 xc:red "$file"
"$dropper" "$wid" "$file" >"$WORK/drop.txt" 2>&1 || fail "the drop: $(cat "$WORK/drop.txt")"
host_name="C:$(tr / '\\' <<<"$file")"
wait_until 20 grep -qxF "drop $host_name" "$out" || fail "no 'drop $host_name' from the client"
echo "ok"
