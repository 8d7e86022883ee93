#!/usr/bin/env bash
# The viewer on a real display: under a private Xvfb it shows an image scaled in its frame,
# the window manager reads the frame's title, a screenshot shows the picture, and F3 ends the
# program with exit status 1. Exits 77 (skipped) when Xvfb or its tools are missing.
#   real_window.sh VIMORA_BINARY DEMO_TOOL WORK_DIR
set -uo pipefail
vimora=$(readlink -f "$1") demo_tool=$(readlink -f "$2") work=$3
for tool in Xvfb xdotool import /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
/usr/bin/python3 -c 'import PIL' 2>/dev/null || { echo "skipped: no python3-pil"; exit 77; }

mkdir -p "$work"
"$demo_tool" "$work" || { echo "FAIL: no demo picture"; exit 1; }

# A private Xvfb (and the window manager VIMORA_TEST_WM names, if any).
. "$(dirname "$0")/../display/xvfb_lib.sh"
start_xvfb
export VIMORA_DISPLAY=sdl SDL_AUDIODRIVER=dummy
# SDL's D-Bus connection and the X libraries keep a few allocations that no call frees; leak
# checking would only report those.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"
unset VIMORA_TRACE
for _ in $(seq 200); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.05; done

# A relative name with an upper-cased file part: the title shows DEMO.BMP.
(cd "$work" && exec "$vimora" demo.bmp /X:40 /Y:40 /W:640 /H:480) &
viewer=$!
APP_PID=$viewer
# The title is a UTF-8 property, which a search by name does not read: find the program's
# windows by class and read each one's name.
expected="DEMO.BMP - 1200x800x 24 bit color"
window=""
for _ in $(seq 400); do
  for w in $(xdotool search --classname vimora 2>/dev/null); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$expected" ] && { window=$w; break; }
  done
  [ -n "$window" ] && break
  kill -0 "$viewer" 2>/dev/null || break
  sleep 0.05
done
[ -n "$window" ] || { echo "FAIL: no window titled $expected"; exit 1; }
title=$(xdotool getwindowname "$window")
echo "title read through the window manager: $title"

# The picture shows once the frame has painted: wait until its middle holds many colours.
shot="$work/screenshot.png"
shown=""
for _ in $(seq 200); do
  import -window root "$shot" 2>/dev/null
  geometry=$(xdotool getwindowgeometry --shell "$window")
  eval "$geometry"
  shown=$(/usr/bin/python3 - "$shot" "$X" "$Y" "$WIDTH" "$HEIGHT" <<'PY'
import sys
from PIL import Image
img = Image.open(sys.argv[1]).convert("RGB")
x, y, w, h = map(int, sys.argv[2:6])
middle = img.crop((x + w // 4, y + h // 3, x + 3 * w // 4, y + 2 * h // 3))
colors = middle.getcolors(1 << 20) or []
print("yes" if len(colors) >= 64 and w < 1200 else "no", len(colors), "colours")
PY
)
  case "$shown" in yes*) break ;; esac
  sleep 0.1
done
echo "screenshot $shot: $shown"
case "$shown" in yes*) ;; *) echo "FAIL: the picture is not shown scaled in the window"; exit 1 ;; esac

focus_window "$window" 2>/dev/null

# Keys still reach the viewer after a pull-down has opened and closed (without a window
# manager the X focus would otherwise revert to nothing with the pull-down).
visible() { xdotool search --onlyvisible --pid "$viewer" 2>/dev/null | wc -l; }
before=$(visible)
xdotool key F10 Right Down
for _ in $(seq 200); do [ "$(visible)" -gt "$before" ] && break; sleep 0.05; done
[ "$(visible)" -gt "$before" ] || { echo "FAIL: F10 Right Down opened no pull-down"; exit 1; }
xdotool key Escape Escape
for _ in $(seq 200); do [ "$(visible)" -le "$before" ] && break; sleep 0.05; done
[ "$(visible)" -le "$before" ] || { echo "FAIL: Escape did not close the pull-down"; exit 1; }
echo "a pull-down opened and closed from the keyboard"

xdotool key F3
status=""
for _ in $(seq 200); do
  if ! kill -0 "$viewer" 2>/dev/null; then wait "$viewer"; status=$?; viewer=""; APP_PID=; break; fi
  sleep 0.05
done
[ "$status" = "1" ] || { echo "FAIL: F3 did not end the viewer with status 1 (status '$status')"; exit 1; }
echo "F3 ended the viewer with exit status 1"
