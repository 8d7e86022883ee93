#!/usr/bin/env bash
# Wake-ups per second of an idle viewer (every thread's voluntary and involuntary context
# switches, from /proc/PID/task/*/status) shown, covered by another window and minimized, for
# Vimora, feh and nsxiv on a private Xvfb under a window manager. Prints one row per viewer and
# state, and Vimora's figure less the best peer's (0 or below: Vimora sleeps as well).
#   bench/idle-wakeups.sh [-s SECONDS] [-w openbox|xfwm4|fluxbox]   (default 5 s, openbox)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=5
wm=openbox
while [ $# -gt 0 ]; do
  case $1 in
    -s) seconds=$2; shift 2 ;;
    -w) wm=$2; shift 2 ;;
    *) echo "usage: $0 [-s SECONDS] [-w WM]" >&2; exit 2 ;;
  esac
done
tools/deps.sh --bench >/dev/null
. bench/release_vimora.sh
. tests/display/xvfb_lib.sh
VIMORA_TEST_WM=$wm start_xvfb
picture=$WORK/picture.png
convert -size 640x480 gradient:navy-orange "$picture"

switches() { # pid: the sum over its threads
  cat /proc/"$1"/task/*/status 2>/dev/null |
    awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {s += $2} END {print s + 0}'
}
rate() { # pid: wake-ups per second over $seconds, after a second to settle
  sleep 1
  local a b
  a=$(switches "$1")
  sleep "$seconds"
  b=$(switches "$1")
  awk -v d=$((b - a)) -v s="$seconds" 'BEGIN {printf "%.1f", d / s}'
}

results=$WORK/results.txt
measure() { # label command...
  local label=$1; shift
  "$@" >/dev/null 2>&1 &
  APP_PID=$!
  local w=
  find_window() { w=$(xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null | head -n1); [ -n "$w" ]; }
  wait_until 30 find_window || fail "$label showed no window"
  echo "$label shown $(rate "$APP_PID")" >>"$results"
  xmessage -geometry 1280x1024+0+0 cover >/dev/null 2>&1 &
  local cover=$!
  covered() { xdotool search --onlyvisible --classname xmessage >/dev/null 2>&1; }
  wait_until 30 covered || fail "no covering window"
  echo "$label covered $(rate "$APP_PID")" >>"$results"
  kill "$cover"; wait "$cover" 2>/dev/null || true
  xdotool windowminimize "$w"
  iconic() { xprop -id "$w" WM_STATE 2>/dev/null | grep -q 'window state: Iconic'; }
  wait_until 30 iconic || fail "$label did not minimize"
  echo "$label minimized $(rate "$APP_PID")" >>"$results"
  kill "$APP_PID"; wait "$APP_PID" 2>/dev/null || true
  APP_PID=
}

SDL_AUDIODRIVER=dummy VIMORA_DISPLAY=sdl measure vimora "$vimora" "$picture"
command -v feh >/dev/null && measure feh feh "$picture"
command -v nsxiv >/dev/null && measure nsxiv nsxiv "$picture"

echo "idle wake-ups per second over $seconds s under $wm"
awk '{v[$1" "$2] = $3; order[$2] = 1}
     END {
       printf "%-10s %8s %8s %8s %14s\n", "state", "vimora", "feh", "nsxiv", "vimora - best"
       n = split("shown covered minimized", states, " ")
       for (i = 1; i <= n; i++) {
         s = states[i]; best = ""
         if ((("feh " s) in v)) best = v["feh " s]
         if ((("nsxiv " s) in v) && (best == "" || v["nsxiv " s] < best)) best = v["nsxiv " s]
         printf "%-10s %8s %8s %8s %14s\n", s, v["vimora " s], v["feh " s], v["nsxiv " s],
                best == "" ? "-" : sprintf("%.1f", v["vimora " s] - best)
       }
     }' "$results"
