#!/usr/bin/env bash
# Slides at /0 on a real display, read off the screen: every slide of the show reaches the
# screen, in order, and the window never shows a blank client between two slides (the slide
# before stays until the next replaces it). The slides carry their numbers as blocks
# (tools/slide_numbers.py). Exits 77 (skipped) when Xvfb, its tools or PIL are missing.
#   real_window_slide_frames.sh VIMORA_BINARY SOURCE_DIR
set -uo pipefail
vimora=$(readlink -f "$1") source=$(readlink -f "$2")
. "$(dirname "$0")/../display/xvfb_lib.sh"
/usr/bin/python3 -c "import PIL" 2>/dev/null || { echo "skip: python3-pil missing"; exit 77; }

start_xvfb
export VIMORA_DISPLAY=sdl SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"
wait_until 30 xdotool getmouselocation >/dev/null 2>&1 || fail "X server not answering"

/usr/bin/python3 - "$vimora" "$source" "$WORK" <<'PY' || fail "slides missing from the screen"
import os, sys
vimora, source, work = sys.argv[1:4]
sys.path.insert(0, os.path.join(source, "tools"))
from slide_numbers import make_slide, runs, summary, watch

count = 40
files = []
for n in range(count):
    path = f"{work}/s{n:02d}.jpg"
    make_slide(n, path, 960, 540)
    files.append(path)
with open(f"{work}/show.sld", "w") as out:
    out.write("/0\n" + "".join("C:" + f.replace("/", "\\") + "\n" for f in files) + "/\n")
samples = watch([vimora, f"{work}/show.sld", "/S", "/X:0", "/Y:0", "/W:640", "/H:480"],
                os.environ, count - 1, timeout=120)
states = [s for s, _, _ in runs(samples)]
print("on the screen:", " ".join(str(s) for s in states))
shown = [s for s in states if isinstance(s, int)]
# The first slide may come before the window is read; every later one must be seen, in order.
expect = list(range(shown[0] if shown else 0, count))
ok = shown == expect
if not ok:
    print("FAIL: slides seen", shown, "expected", expect)
between = [i for i, s in enumerate(states) if isinstance(s, int)]
# The show's end clears the window after the last slide: only blanks between slides count.
if between and "blank" in states[between[0]:between[-1]]:
    print("FAIL: the window was blank between two slides")
    ok = False
seen, frame, blank, stay, gap = summary(samples, expect)
print(f"{seen} slides seen, median stay {stay * 1000:.1f} ms, sampled every {gap * 1000:.2f} ms")
sys.exit(0 if ok and len(expect) >= count - 2 else 1)
PY
echo "every slide at /0 reached the screen, none blank between"
