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
import os, shutil, statistics, subprocess, sys, tempfile, time
sys.path.insert(0, os.path.join(os.getcwd(), "bench"))
from first_paint import Display
from PIL import Image, ImageDraw

vimora, count, cores = sys.argv[1], int(sys.argv[2]), sys.argv[3]
work = tempfile.mkdtemp(prefix="vimora-visible-")
DEVNULL = subprocess.DEVNULL
W, H = 1920, 1080
BITS = 8
GREEN, RED, BLUE = (0, 200, 0), (220, 0, 0), (0, 0, 220)

def make_slide(n, path):
    img = Image.new("RGB", (W, H), (90, 90, 90))
    d = ImageDraw.Draw(img)
    colours = [GREEN] + [RED if n >> (BITS - 1 - b) & 1 else BLUE for b in range(BITS)] + [GREEN]
    step = W // len(colours)
    for i, c in enumerate(colours):
        d.rectangle([i * step, H // 3, (i + 1) * step - 1, 2 * H // 3], fill=c)
    img.save(path, quality=92)

def classify(p):
    r, g, b = p
    if g > 140 and r < 90 and b < 90: return "G"
    if r > 150 and g < 90 and b < 90: return "R"
    if b > 150 and r < 90 and g < 90: return "B"
    if r > 230 and g > 230 and b > 230: return "W"
    return "."

def read_row(disp, win):
    """The slide number shown (0..255), 'blank' for a white client, or None (no slide)."""
    _, x, y, w, h = win
    row = disp.grab(x, y + h // 2 + 10, w, 1)
    if row is None:
        return None
    px = row.load()
    marks = [classify(px[i, 0]) for i in range(0, w, 2)]
    if marks.count("W") > len(marks) * 0.6:
        return "blank"
    if "G" not in marks:
        return None
    first, last = marks.index("G"), len(marks) - 1 - marks[::-1].index("G")
    span = (last - first + 1) / (BITS + 2)
    if span < 8:
        return None
    n = 0
    for b in range(BITS):
        seg = marks[int(first + span * (b + 1.25)):int(first + span * (b + 1.75))]
        if not seg: return None
        top = max("RB", key=seg.count)
        if seg.count(top) < len(seg) * 0.8: return None
        n = n << 1 | (top == "R")
    return n

def watch(cmd, env, expect, timeout=180):
    """Starts cmd; samples the screen until every slide was seen or the show ended."""
    proc = subprocess.Popen(cmd, env=env, stdout=DEVNULL, stderr=DEVNULL)
    disp = Display(env["DISPLAY"])
    samples, win, deadline = [], None, time.monotonic() + timeout
    started = blank_since = None
    try:
        while time.monotonic() < deadline and proc.poll() is None:
            if win is None:
                win = disp.viewer_window()
                continue
            state = read_row(disp, win)
            now = time.monotonic()
            if state is not None and state != "blank" and started is None:
                started = now
            if started is not None:
                samples.append((now, state))
                if state == expect[-1] or now - started > timeout / 2:
                    break
                # A window blank for a second: the show is over (a viewer that cleared it).
                blank_since = blank_since if state == "blank" else None
                if state == "blank" and blank_since is None:
                    blank_since = now
                if blank_since is not None and now - blank_since > 1:
                    del samples[next(i for i, (t, _) in enumerate(samples) if t >= blank_since):]
                    break
    finally:
        disp.close()
        proc.kill()
        proc.wait()
    return samples

def summarise(name, samples, expect):
    if os.environ.get("SLIDES_TRACE"):
        runs = []
        for t, st in samples:
            if runs and runs[-1][0] == st: runs[-1][2] = t
            else: runs.append([st, t, t])
        print(" ".join(f"{st}:{(b - a) * 1000:.1f}" for st, a, b in runs))
    if len(samples) < 2:
        print(f"  {name:<28} no slide seen")
        return
    shown, blank, total = {}, 0.0, samples[-1][0] - samples[0][0]
    for (t, s), (t2, _) in zip(samples, samples[1:]):
        if s == "blank": blank += t2 - t
        elif s is not None: shown[s] = shown.get(s, 0.0) + (t2 - t)
    seen = [n for n in expect if n in shown]
    frame = [n for n in seen if shown[n] >= 1 / 60]
    stay = statistics.median(shown[n] for n in seen) * 1000 if seen else 0
    gaps = [t2 - t for (t, _), (t2, _) in zip(samples, samples[1:])]
    print(f"  {name:<28} {len(seen):4d} of {len(expect)} seen, {len(frame):4d} for a frame, "
          f"blank {blank / total * 100:5.1f} % of {total:.2f} s, median stay {stay:6.1f} ms "
          f"(sampled every {statistics.median(gaps) * 1000:.1f} ms)")

files = []
for n in range(count):
    path = f"{work}/s{n:03d}.jpg"
    make_slide(n % 256, path)
    files.append(path)
# Timing starts with the first slide read off the screen: the first file only brings the
# window up.
expect = [n % 256 for n in range(1, count)]

read_fd, write_fd = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1200x24",
                         "-nolisten", "tcp"], pass_fds=[write_fd], stdout=DEVNULL, stderr=DEVNULL)
os.close(write_fd)
display = os.read(read_fd, 64).decode().strip()
env = dict(os.environ, DISPLAY=":" + display, VIMORA_DISPLAY="sdl", SDL_AUDIODRIVER="dummy")
env.pop("VIMORA_TRACE", None)
pin = ["taskset", "-c", cores] if cores else []

def host(path):
    return "C:" + path.replace("/", "\\")

print(f"machine: {os.cpu_count()} cores{', pinned to ' + cores if cores else ''}, "
      f"load {os.getloadavg()[0]:.1f}; {count - 1} slides of {W} x {H} (JPEG) in a 1280 x 760 window")
sld = f"{work}/show.sld"
with open(sld, "w") as out:
    out.write("/0\n" + "".join(host(f) + "\n" for f in files[1:]) + "/\n")
summarise("vimora /0", watch(pin + [vimora, sld, "/S", "/X:0", "/Y:0", "/W:1280", "/H:760"],
                             env, expect), expect)
if shutil.which("feh"):
    summarise("feh --slideshow-delay 0.001",
              watch(pin + ["feh", "--slideshow-delay", "0.001", "--cycle-once", "-g", "1280x760+0+0",
                           "--scale-down", "-Z"] + files[1:], env, expect), expect)
else:
    print("  feh not installed: skipped")
if shutil.which("imv"):
    summarise("imv -t 0.001", watch(pin + ["imv", "-t", "0.001"] + files[1:], env, expect), expect)
else:
    print("  imv not installed: skipped")
xvfb.kill()
shutil.rmtree(work)
PY
