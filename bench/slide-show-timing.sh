#!/usr/bin/env bash
# Slide-show timing under a private Xvfb with the SDL display, printed:
#  1. 20 small slides at /1 ending at a stop line: each slide's time from its title to the next
#     title (and, for the last, to the clear), the load and paint time apart (the same slides at
#     /0), the display time that leaves, and the whole show's drift; feh over the same files
#     with --slideshow-delay 1 for comparison.
#  2. 20 pictures of 1920 x 1080 at /0: slides per second, against feh --slideshow-delay 0.001.
#   bench/slide-show-timing.sh
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh --bench
. bench/release_vimora.sh
exec /usr/bin/python3 - "$vimora" <<'PY'
import os, statistics, subprocess, sys, tempfile, time

vimora = sys.argv[1]
work = tempfile.mkdtemp(prefix="vimora-slides-")
DEVNULL = subprocess.DEVNULL

read_fd, write_fd = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1200x24",
                         "-nolisten", "tcp"], pass_fds=[write_fd], stdout=DEVNULL, stderr=DEVNULL)
os.close(write_fd)
display = os.read(read_fd, 64).decode().strip()
env = dict(os.environ, DISPLAY=":" + display, VIMORA_DISPLAY="sdl", SDL_AUDIODRIVER="dummy")
env.pop("VIMORA_TRACE", None)

def host(path):
    return "C:" + path.replace("/", "\\")

small = []
for i in range(20):
    name = f"{work}/s{i:02d}.bmp"
    color = f"#{(i * 53) % 256:02x}{(i * 97) % 256:02x}{(255 - i * 11) % 256:02x}"
    subprocess.run(["convert", "-size", "160x120", f"xc:{color}", f"BMP3:{name}"], check=True)
    small.append(name)
big = []
for i in range(20):
    name = f"{work}/b{i:02d}.jpg"
    subprocess.run(["convert", "-size", "1920x1080",
                    f"gradient:hsl({i * 18},80%,40%)-hsl({(i * 18 + 120) % 360},80%,70%)",
                    "-quality", "90", name], check=True)
    big.append(name)

def slide_file(name, default, files):
    path = f"{work}/{name}.sld"
    with open(path, "w") as out:
        out.write(f"/{default}\n" + "".join(host(f) + "\n" for f in files) + "/\n")
    return path

def vimora_titles(sld, timeout=120):
    """Runs a show to its end; returns (monotonic time, title) of every title, from the trace."""
    fifo = f"{work}/trace-{time.monotonic_ns()}"
    os.mkfifo(fifo)
    proc = subprocess.Popen([vimora, sld, "/S", "/X:0", "/Y:0", "/W:1280", "/H:760"],
                            env=dict(env, VIMORA_TRACE=fifo), stdout=DEVNULL, stderr=DEVNULL)
    titles, seen_slide = [], False
    with open(fifo) as trace:
        deadline = time.monotonic() + timeout
        for line in trace:
            now = time.monotonic()
            if line.startswith("windowtext "):
                text = line.rstrip("\n").split(" ", 2)[2]
                slide = " - " in text
                if slide or seen_slide:
                    titles.append((now, text))
                seen_slide = seen_slide or slide
                if seen_slide and not slide:
                    break  # the clear at the show's end
            if now > deadline:
                break
    proc.kill()
    proc.wait()
    os.unlink(fifo)
    return titles

def feh_titles(files, delay, timeout=120):
    """Runs feh through files and back to the first; returns the times of its title changes."""
    proc = subprocess.Popen(["feh", "--slideshow-delay", str(delay), "-g", "1280x760",
                             "--scale-down", "--title", "%f"] + files,
                            env=env, stdout=DEVNULL, stderr=DEVNULL)
    window = None
    deadline = time.monotonic() + timeout
    while window is None and time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--pid", str(proc.pid)], env=env,
                               capture_output=True, text=True).stdout.split()
        window = found[0] if found else None
    times = []
    spy = subprocess.Popen(["xprop", "-spy", "-id", window, "WM_NAME"], env=env,
                           stdout=subprocess.PIPE, text=True, stderr=DEVNULL)
    for line in spy.stdout:
        now = time.monotonic()
        if not times or line.strip() != times[-1][1]:
            times.append((now, line.strip()))
        if len(times) > len(files) or now > deadline:
            break  # back at the first file: the last one's time is over
    spy.kill()
    proc.kill()
    proc.wait()
    return times[1:] if times and files[0] not in times[0][1] else times

def ms(seconds):
    return seconds * 1000.0

print(f"machine: {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}")
print("\n1. 20 small slides (160 x 120 BMP) at /1, ending at a stop line")
timed = vimora_titles(slide_file("timed", 1, small))
quick = vimora_titles(slide_file("quick", 0, small))
steps = [ms(b[0] - a[0]) for a, b in zip(timed, timed[1:])]
paints = [ms(b[0] - a[0]) for a, b in zip(quick, quick[1:])]
load_paint = statistics.median(paints[:-1]) if len(paints) > 1 else 0.0
worst = max(abs(s - 1000) for s in steps)
print(f"  slides seen: {len(timed) - 1} titles, then the clear")
print(f"  title to next title: mean {statistics.mean(steps):.2f} ms, min {min(steps):.2f}, "
      f"max {max(steps):.2f}, worst |t - 1000| {worst:.2f} ms")
print(f"  load + paint + title of a slide (the same slides at /0): median {load_paint:.2f} ms")
print(f"  display time (title to title less load and paint): mean "
      f"{statistics.mean(steps) - load_paint:.2f} ms")
total = ms(timed[-1][0] - timed[0][0])
print(f"  whole show: {total:.1f} ms for {len(steps)} slides of 1000 ms: drift "
      f"{(total / (1000 * len(steps)) - 1) * 100:+.2f} %")
feh = feh_titles(small, 1)
if len(feh) > 1:
    stamps = [t for t, _ in feh]
    feh_steps = [ms(b - a) for a, b in zip(stamps, stamps[1:])]
    feh_total = ms(stamps[-1] - stamps[0])
    print(f"  feh --slideshow-delay 1: title to title mean {statistics.mean(feh_steps):.2f} ms, "
          f"max {max(feh_steps):.2f}; {feh_total:.1f} ms for {len(feh_steps)} slides: drift "
          f"{(feh_total / (1000 * len(feh_steps)) - 1) * 100:+.2f} %")

print("\n2. 20 pictures of 1920 x 1080 (JPEG) at /0, 1280 x 760 window")
fast = vimora_titles(slide_file("big", 0, big))
slides = fast[:-1]
rate = (len(slides) - 1) / (slides[-1][0] - slides[0][0])
print(f"  vimora /0: {rate:.1f} slides/s ({ms(1 / rate):.1f} ms a slide)")
feh = feh_titles(big, 0.001)[:len(big)]
if len(feh) > 1:
    feh_rate = (len(feh) - 1) / (feh[-1][0] - feh[0][0])
    print(f"  feh --slideshow-delay 0.001: {feh_rate:.1f} slides/s ({ms(1 / feh_rate):.1f} ms a "
          f"slide); vimora / feh = {rate / feh_rate:.2f}")
xvfb.kill()
subprocess.run(["rm", "-rf", work])
PY
