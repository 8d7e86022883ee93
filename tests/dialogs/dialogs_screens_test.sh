#!/usr/bin/env bash
# Screenshots of a menu bar with an open pull-down, a message box and the file dialog on the
# SDL display of a private Xvfb; the probe checks a few pixels of each and leaves the shots in
# the output directory.
set -u
probe=$1
out=$2
start=${3:-*}
. "$(dirname "$0")/../display/xvfb_lib.sh"
start_xvfb
mkdir -p "$out"
VIMORA_DISPLAY=sdl ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0" \
  timeout 120 "$probe" "$out" "$start" >"$WORK/probe.txt" 2>&1
status=$?
cat "$WORK/probe.txt"
[ $status -eq 0 ] || fail "the probe failed ($status)"
for shot in menu msgbox filedlg; do
  [ -s "$out/$shot.png" ] || fail "no $shot.png"
done
echo "screenshots in $out"
