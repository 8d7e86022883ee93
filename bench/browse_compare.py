#!/usr/bin/python3
"""Step latency and memory while browsing, Vimora beside feh and nsxiv (run via browse-compare.sh).

One private Xvfb; each viewer opens the first of a folder of 24-megapixel JPEGs in an
800 x 600 window and is stepped to the next picture once a second. A step is timed from just
before the key is sent until the centre of the window shows a different picture (polled with
XGetImage of that region, as first_paint.py does). Memory is the viewer's resident size, the
largest seen while browsing. Prints median and 90th percentile per viewer.
"""
import argparse, os, shutil, statistics, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import first_paint as fp  # noqa: E402


def step_times(dpy, proc, key, steps, interval):
    win = None
    deadline = time.monotonic() + 60
    while win is None and time.monotonic() < deadline:
        win = dpy.viewer_window()
        time.sleep(0.02)
    if win is None:
        raise RuntimeError("no window")
    wid, wx, wy, ww, wh = win
    geo = (wx + ww // 4, wy + wh // 4, ww // 2, wh // 2)
    subprocess.run(["xdotool", "windowfocus", "--sync", str(wid)], check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Without a window manager nsxiv takes keys only with the pointer over it.
    subprocess.run(["xdotool", "mousemove", str(wx + ww // 2), str(wy + wh // 2)], check=False)
    time.sleep(0.5)
    times, rss = [], 0.0
    for _ in range(steps):
        time.sleep(interval)
        before = fp.thumb(dpy.grab(*geo))
        t0 = time.perf_counter()
        subprocess.run(["xdotool", "mousemove", str(wx + ww // 2 + len(times) % 2), str(wy + wh // 2), "key", key],
                       check=False)
        while True:
            now = dpy.grab(*geo)
            if now is not None and fp.differs(fp.thumb(now), before, 8):
                break
            if time.perf_counter() - t0 > 20:
                raise RuntimeError("no step seen after %d steps (window %s)" % (len(times), win))
            time.sleep(0.002)
        times.append((time.perf_counter() - t0) * 1e3)
        rss = max(rss, fp.proc_stats(proc.pid)[1])
    return times, rss


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vimora", required=True)
    ap.add_argument("--steps", type=int, default=10)
    ap.add_argument("corpus")
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="browse-compare-")
    try:
        big = os.path.join(a.corpus, "big.jpg")
        flopped = os.path.join(work, "flopped.jpg")
        subprocess.run(["convert", big, "-flop", "-quality", "90", "-sampling-factor", "2x2", flopped],
                       check=True)
        pics = os.path.join(work, "pics")
        os.mkdir(pics)
        for i in range(1, a.steps + 2):  # one more than the steps (nsxiv stops at the end); neighbours differ
            os.link(big if i % 2 else flopped, os.path.join(pics, "photo%d.jpg" % i))
        first = os.path.join(pics, "photo1.jpg")
        names = sorted(os.listdir(pics), key=lambda n: int(n[5:-4]))
        viewers = [
            ("vimora", [a.vimora, first, "/X:0", "/Y:0", "/W:800", "/H:600"], "Right",
             {"VIMORA_DISPLAY": "sdl", "SDL_AUDIODRIVER": "dummy"}),
            ("feh", ["feh", "--geometry", "800x600", "--scale-down"] + [os.path.join(pics, n) for n in names],
             "Right", {}),
            ("nsxiv", ["nsxiv", "-g", "800x600", "-s", "f"] + [os.path.join(pics, n) for n in names],
             "n", {}),
        ]
        xp, name, dpy = fp.start_xvfb(77, "1280x1024x24", work)
        os.environ["DISPLAY"] = name  # xdotool too
        env = dict(os.environ)
        print("viewer   steps  median ms  p90 ms   most resident MiB (one picture's bitmap: 69 MiB)")
        try:
            for label, cmd, key, extra in viewers:
                proc = subprocess.Popen(cmd, env=dict(env, **extra), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, cwd=pics)
                try:
                    times, rss = step_times(dpy, proc, key, a.steps, 1.0)
                    times.sort()
                    print("%-8s %5d  %9.1f  %6.1f   %6.0f" % (label, len(times), statistics.median(times),
                                                          times[int(len(times) * 0.9) - 1], rss))
                except RuntimeError as e:
                    print("%-8s %s" % (label, e))
                finally:
                    fp.kill_tree(proc)
                    # The next viewer's window is found as the largest: this one's must be gone.
                    gone = time.monotonic() + 10
                    while dpy.viewer_window() is not None and time.monotonic() < gone:
                        time.sleep(0.02)
        finally:
            dpy.close()
            fp.kill_tree(xp)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
