#!/usr/bin/env bash
# CPU time an image viewer spends on a storm of window resizes: the viewer shows FILE in an
# 800 x 600 window on a private Xvfb (no window manager), and once it is idle the window is
# resized COUNT times in a row, one size every INTERVAL seconds (a drag of the sizing border
# makes about that many); the CPU seconds (user + system, all threads) from the first resize
# until the viewer is idle again are printed, one line per run, then the median.
#   bench/resize-storm.sh [-n RUNS] [-c COUNT] [-i INTERVAL] FILE -- VIEWER ARGS...
# e.g. bench/resize-storm.sh /tmp/corpus/big.jpg -- build/release/shell/vimora /W:800 /H:600
#      bench/resize-storm.sh /tmp/corpus/big.jpg -- feh --geometry 800x600 --scale-down
# The file is appended to the viewer's arguments. Needs Xvfb and xdotool.
set -uo pipefail
runs=3 count=500 interval=0.005
while [ $# -gt 0 ]; do
  case "$1" in
    -n) runs=$2; shift 2 ;;
    -c) count=$2; shift 2 ;;
    -i) interval=$2; shift 2 ;;
    *) break ;;
  esac
done
file=$(readlink -f "$1")
shift
[ "${1:-}" = -- ] && shift
viewer=("$@")
. "$(dirname "$(readlink -f "$0")")/../tests/display/xvfb_lib.sh"
start_xvfb
export SDL_AUDIODRIVER=dummy VIMORA_DISPLAY=sdl
unset VIMORA_TRACE

ticks_per_s=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null; }
# Waits until the process has used no CPU for half a second; prints its ticks then.
settle() { # pid
  local before after
  before=$(cpu_ticks "$1")
  for _ in $(seq 200); do
    sleep 0.5
    after=$(cpu_ticks "$1")
    [ -z "$after" ] && return 1
    [ "$after" = "$before" ] && { echo "$after"; return 0; }
    before=$after
  done
  echo "$after"
}

# The resize commands, as one chain of xdotool commands (one process, no start-up per resize).
chain() { # window
  local i args=()
  for ((i = 0; i < count; i++)); do
    args+=(windowsize "$1" $((700 + (i * 37) % 400)) $((500 + (i * 23) % 300)) sleep "$interval")
  done
  args+=(windowsize "$1" 800 600)
  xdotool "${args[@]}"
}

results=()
for ((run = 1; run <= runs; run++)); do
  "${viewer[@]}" "$file" >"$WORK/viewer.txt" 2>&1 &
  APP_PID=$!
  window=
  shown() { window=$(xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null | tail -n1); [ -n "$window" ]; }
  wait_until 60 shown || fail "${viewer[0]}: no window"
  settle "$APP_PID" >/dev/null || fail "${viewer[0]} ended"
  start=$(cpu_ticks "$APP_PID")
  chain "$window"
  end=$(settle "$APP_PID") || fail "${viewer[0]} ended during the storm"
  seconds=$(awk -v a="$start" -v b="$end" -v t="$ticks_per_s" 'BEGIN { printf "%.2f", (b - a) / t }')
  echo "run $run: $seconds CPU s for $count resizes" >&2
  results+=("$seconds")
  kill "$APP_PID" 2>/dev/null
  wait "$APP_PID" 2>/dev/null
  APP_PID=
done
printf '%s\n' "${results[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "median %.2f CPU s (%d runs, %s resizes)\n", v[int((NR + 1) / 2)], NR, '"$count"' }'
