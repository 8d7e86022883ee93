#!/usr/bin/python3
"""Slides that carry their number, and reading which one a viewer shows off the screen.

Every slide holds a row of coloured blocks across its middle third: a green block at each end
around 8 bits (red 1, blue 0), on grey. The row through the middle of the viewer's largest
window is read back with XGetImage (about a millisecond a read) and gives the slide number,
"blank" for a white client, or None for anything else (a frame being drawn, no window).
Used by bench/slide-visibility.sh and the real-window test of slides shown at /0.
"""
import os, statistics, subprocess, sys, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
from first_paint import Display  # noqa: E402  (Xlib through ctypes)
from PIL import Image, ImageDraw  # noqa: E402

BITS = 8
GREEN, RED, BLUE = (0, 200, 0), (220, 0, 0), (0, 0, 220)


def make_slide(n, path, width=1920, height=1080):
    img = Image.new("RGB", (width, height), (90, 90, 90))
    d = ImageDraw.Draw(img)
    colours = [GREEN] + [RED if n >> (BITS - 1 - b) & 1 else BLUE for b in range(BITS)] + [GREEN]
    step = width // len(colours)
    for i, c in enumerate(colours):
        d.rectangle([i * step, height // 3, (i + 1) * step - 1, 2 * height // 3], fill=c)
    img.save(path, quality=92)


def classify(p):
    r, g, b = p
    if g > 140 and r < 90 and b < 90: return "G"
    if r > 150 and g < 90 and b < 90: return "R"
    if b > 150 and r < 90 and g < 90: return "B"
    if r > 230 and g > 230 and b > 230: return "W"
    return "."


def read_row(disp, win):
    """The slide number shown (0..255), 'blank' for a white client, or None."""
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
    if span < 4:
        return None
    n = 0
    for b in range(BITS):
        seg = marks[int(first + span * (b + 1.25)):int(first + span * (b + 1.75))]
        if not seg:
            return None
        top = max("RB", key=seg.count)
        if seg.count(top) < len(seg) * 0.8:
            return None
        n = n << 1 | (top == "R")
    return n


def find_window(pid, env):
    """(id, x, y, w, h) on the screen of the largest visible window of process pid: found by
    its pid, since a window manager puts windows of its own beside it."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                           capture_output=True, text=True).stdout.split()
    best = None
    for wid in found:
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=env,
                                  capture_output=True, text=True).stdout
        g = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        try:
            rect = (int(wid), int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"]))
        except (KeyError, ValueError):
            continue
        if rect[3] > 1 and (best is None or rect[3] * rect[4] > best[3] * best[4]):
            best = rect
    return best


def watch(cmd, env, last, timeout=180):
    """Starts cmd and samples the screen from the first slide read until slide `last` is shown,
    the window stays blank for a second (the show has ended) or the time-out; returns the
    samples as (monotonic time, state) and ends the viewer."""
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    disp = Display(env["DISPLAY"])
    samples, win, started, blank_since, ending = [], None, None, None, None
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline and proc.poll() is None:
            if win is None:
                win = find_window(proc.pid, env) or None
                continue
            state = read_row(disp, win)
            now = time.monotonic()
            if started is None and state not in (None, "blank"):
                started = now
            if started is None:
                continue
            samples.append((now, state))
            # The last slide's own stay counts too: a little more is sampled after it.
            ending = ending or (now if state == last else None)
            if ending is not None and now - ending > 0.1:
                break
            blank_since = (blank_since or now) if state == "blank" else None
            if blank_since is not None and now - blank_since > 1:
                del samples[next(i for i, (t, _) in enumerate(samples) if t >= blank_since):]
                break
    finally:
        disp.close()
        ended = proc.poll()
        proc.kill()
        proc.wait()
    if ended is not None:
        print(f"the viewer ended by itself, status {ended}", file=sys.stderr)
    return samples


def runs(samples):
    """Consecutive samples of one state: [state, first time, last time]."""
    out = []
    for t, s in samples:
        if out and out[-1][0] == s:
            out[-1][2] = t
        else:
            out.append([s, t, t])
    return out


def summary(samples, expect):
    """(slides seen, slides on the screen for a 60 Hz frame or more, blank share of the time,
    median time a slide stayed in s, median sampling interval in s)."""
    # Up to the end of the last slide: a viewer may clear its window once the show is over.
    last = max((i for i, (_, s) in enumerate(samples) if isinstance(s, int)), default=0)
    samples = samples[:last + 2]
    shown, blank = {}, 0.0
    total = samples[-1][0] - samples[0][0] if len(samples) > 1 else 0.0
    for (t, s), (t2, _) in zip(samples, samples[1:]):
        if s == "blank":
            blank += t2 - t
        elif s is not None:
            shown[s] = shown.get(s, 0.0) + (t2 - t)
    seen = [n for n in expect if n in shown]
    frame = [n for n in seen if shown[n] >= 1 / 60]
    stay = statistics.median(shown[n] for n in seen) if seen else 0.0
    gaps = [t2 - t for (t, _), (t2, _) in zip(samples, samples[1:])] or [0.0]
    return len(seen), len(frame), blank / total if total else 0.0, stay, statistics.median(gaps)
