#!/usr/bin/env bash
# Which slides of a show with no display time reach the screen, read off the screen itself:
# every slide carries its number as a row of coloured blocks (green frame blocks around 8
# bits, red 1 and blue 0), and the row through the middle of the viewer's window is read
# back as fast as the X server answers (about 1 ms). Printed per viewer: slides seen at all,
# slides on the screen for a whole 60 Hz frame (16.7 ms) or more, the share of the show in
# which the window showed no slide (blank), and the median time a slide stayed.
# Vimora at /0 against feh (--slideshow-delay 0.001) and imv (-t 0.001) where installed.
#   bench/slide-visibility.sh [SLIDES] [CORES]      (defaults 120 slides; CORES pins with taskset)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh --bench
. bench/release_vimora.sh
exec /usr/bin/python3 - "$vimora" "${1:-120}" "${2:-}" <<'PY'
import os, shutil, sys, tempfile
sys.path.insert(0, os.path.join(os.getcwd(), "tools"))
from slide_numbers import make_slide, runs, summary, watch
from first_paint import kill_tree, start_xvfb

vimora, count, cores = sys.argv[1], int(sys.argv[2]), sys.argv[3]
work = tempfile.mkdtemp(prefix="vimora-visible-")

files = []
for n in range(count):
    path = f"{work}/s{n:03d}.jpg"
    make_slide(n % 256, path)
    files.append(path)
# Timing starts with the first slide read off the screen: the first file only brings the
# window up.
expect = [n % 256 for n in range(1, count)]

xvfb, display, probe = start_xvfb(140, "1920x1200x24", work)
probe.close()
env = dict(os.environ, DISPLAY=display, VIMORA_DISPLAY="sdl", SDL_AUDIODRIVER="dummy")
env.pop("VIMORA_TRACE", None)
pin = ["taskset", "-c", cores] if cores else []

def host(path):
    return "C:" + path.replace("/", "\\")

def report(name, samples):
    if os.environ.get("SLIDES_TRACE"):
        print(" ".join(f"{s}:{(b - a) * 1000:.1f}" for s, a, b in runs(samples)))
    if len(samples) < 2:
        print(f"  {name:<28} no slide seen")
        return
    seen, frame, blank, stay, gap = summary(samples, expect)
    total = samples[-1][0] - samples[0][0]
    print(f"  {name:<28} {seen:4d} of {len(expect)} seen, {frame:4d} for a frame, blank "
          f"{blank * 100:5.1f} % of {total:.2f} s, median stay {stay * 1000:6.1f} ms "
          f"(sampled every {gap * 1000:.1f} ms)")

print(f"machine: {os.cpu_count()} cores{', pinned to ' + cores if cores else ''}, "
      f"load {os.getloadavg()[0]:.1f}; {count - 1} slides of 1920 x 1080 (JPEG) in a 1280 x 760 "
      f"window")
sld = f"{work}/show.sld"
with open(sld, "w") as out:
    out.write("/0\n" + "".join(host(f) + "\n" for f in files) + "/\n")
report("vimora /0", watch(pin + [vimora, sld, "/S", "/X:0", "/Y:0", "/W:1280", "/H:760"], env,
                          expect[-1]))
if shutil.which("feh"):
    report("feh --slideshow-delay 0.001",
           watch(pin + ["feh", "--slideshow-delay", "0.001", "--cycle-once", "-g", "1280x760+0+0",
                        "--scale-down", "-Z"] + files, env, expect[-1]))
else:
    print("  feh not installed: skipped")
if shutil.which("imv"):
    report("imv -t 0.001", watch(pin + ["imv", "-t", "0.001"] + files, env, expect[-1]))
else:
    print("  imv not installed: skipped")
kill_tree(xvfb)
shutil.rmtree(work)
PY
