#!/usr/bin/env bash
# Reading in decoder processes against reading in the viewer's own process (VIMORA_SANDBOX=off),
# side by side in one run: first paint and peak memory (the viewer and its decoders) of the
# corpus JPEG, PNG and BMP in an 800 x 600 window, and slides per second of 20 pictures of
# 1920 x 1080 at /0. Prints the medians and the ratios sandbox / in-process.
#   bench/sandbox-compare.sh [-n RUNS] [CORPUS_DIR]     (default 7 runs, /tmp/corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
bench_default_count=7
. bench/bench_setup.sh
runs=$count

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for file in big.jpg big.png bmp24.bmp; do
  for mode in on off; do
    VIMORA_SANDBOX=$mode VIMORA_DISPLAY=sdl bench/first-paint.sh -n "$runs" --label "$mode $file" \
      --json "$results" -- "$vimora" "$corpus/$file" /X:0 /Y:0 /W:800 /H:600
  done
done 2>/dev/null

/usr/bin/python3 - "$results" "$vimora" <<'PY'
import json, os, subprocess, sys, tempfile, time
rows = [json.loads(line) for line in open(sys.argv[1])]
by = {r["label"]: r for r in rows}
print("\nfirst paint and peak memory, medians; ratio = decoder process / in-process")
print("file        first ms on  off   ratio    peak MiB on  off   difference")
for file in ("big.jpg", "big.png", "bmp24.bmp"):
    on, off = by.get(f"on {file}", {}), by.get(f"off {file}", {})
    f1, f0, m1, m0 = on.get("first_ms"), off.get("first_ms"), on.get("hwm_mib"), off.get("hwm_mib")
    ratio = f"{f1 / f0:.2f}" if f1 and f0 else ""
    diff = f"{m1 - m0:+.1f}" if m1 and m0 else ""
    print(f"{file:11s} {f1!s:>10} {f0!s:>5} {ratio:>7}    {m1!s:>10} {m0!s:>5} {diff:>11}")

# Slides per second: a show of 20 pictures at /0 on a private Xvfb, timed by the titles its trace
# names, read through a named pipe as they come (from the first slide to the last).
vimora = sys.argv[2]
work = tempfile.mkdtemp(prefix="vimora-sandbox-bench-")
read_fd, write_fd = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1200x24", "-nolisten", "tcp"],
                        pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.close(write_fd)
display = os.read(read_fd, 64).decode().strip()
pics = []
for i in range(20):
    path = os.path.join(work, f"s{i:02d}.jpg")
    subprocess.run(["convert", "-seed", str(i + 1), "-size", "1920x1080", "plasma:fractal", "-quality", "90", path],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pics.append(path)
sld = os.path.join(work, "show.sld")
with open(sld, "w") as f:
    f.write("/0\n" + "".join("C:" + p.replace("/", "\\") + "\n" for p in pics) + "/\n")

def rate(mode):
    fifo = os.path.join(work, f"trace-{time.monotonic_ns()}")
    os.mkfifo(fifo)
    env = dict(os.environ, DISPLAY=":" + display, VIMORA_DISPLAY="sdl", SDL_AUDIODRIVER="dummy",
               VIMORA_SANDBOX=mode, VIMORA_TRACE=fifo)
    proc = subprocess.Popen([vimora, sld, "/S", "/X:0", "/Y:0", "/W:1280", "/H:760"], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    stamps = []
    with open(fifo) as trace:
        deadline = time.monotonic() + 120
        for line in trace:
            if line.startswith("windowtext ") and " - " in line:
                stamps.append(time.monotonic())
                if len(stamps) == len(pics):
                    break
            if time.monotonic() > deadline:
                break
    proc.kill()
    proc.wait()
    os.unlink(fifo)
    return (len(stamps) - 1) / (stamps[-1] - stamps[0]) if len(stamps) > 1 else 0.0

runs = {mode: sorted(rate(mode) for _ in range(5)) for mode in ("on", "off")}
med = {mode: r[len(r) // 2] for mode, r in runs.items()}
xvfb.kill()
print(f"\nslides per second at /0 (20 pictures of 1920 x 1080, median of 5): decoder process {med['on']:.1f}, "
      f"in-process {med['off']:.1f}, ratio {med['on'] / med['off']:.2f}")
PY
