#!/usr/bin/env bash
# Time from launch to the first complete paint, and peak memory, of the viewer against feh and
# nsxiv, side by side in one run, for the 24-megapixel JPEG, the PNG and the 24-bit BMP in an
# 800 x 600 window, on all cores and on two (taskset -c 0,1, the X server included). Prints each
# viewer's medians and, per file, Vimora's ratios to the best peer (below 1: Vimora is better).
#   bench/first-paint-compare.sh [-n RUNS] [CORPUS_DIR]     (default 5 runs, /tmp/corpus)
# VIMORA_CORES="all" or "0,1" runs only that half.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=5
if [ "${1:-}" = "-n" ]; then runs=$2; shift 2; fi
corpus=${1:-/tmp/corpus}
shared=../shared/bench
tools/deps.sh --bench
[ -f "$corpus/corpus.md5" ] || "$shared/make-corpus.sh" "$corpus" >/dev/null
. bench/release_vimora.sh

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for cores in ${VIMORA_CORES:-all 0,1}; do
  pin=()
  [ "$cores" = all ] || pin=(taskset -c "$cores")
  for file in big.jpg big.png bmp24.bmp; do
    path=$corpus/$file
    VIMORA_DISPLAY=sdl "${pin[@]}" "$shared/first-paint.sh" -n "$runs" --label "$cores vimora $file" \
      --json "$results" -- "$vimora" "$path" /X:0 /Y:0 /W:800 /H:600
    "${pin[@]}" "$shared/first-paint.sh" -n "$runs" --label "$cores feh $file" --json "$results" \
      -- feh --geometry 800x600 --scale-down "$path"
    "${pin[@]}" "$shared/first-paint.sh" -n "$runs" --label "$cores nsxiv $file" --json "$results" \
      -- nsxiv -g 800x600 -s f -p "$path"
  done
done 2>/dev/null

/usr/bin/python3 - "$results" <<'PY'
import json, sys
rows = [json.loads(line) for line in open(sys.argv[1])]
by = {r["label"]: r for r in rows}
print("\nmedians of each viewer's runs; ratios are Vimora / the best of feh and nsxiv")
print("cores file        viewer   first ms  peak MiB    first ratio  peak ratio")
for cores in dict.fromkeys(label.split()[0] for label in by):
    for file in ("big.jpg", "big.png", "bmp24.bmp"):
        got = {v: by.get(f"{cores} {v} {file}", {}) for v in ("vimora", "feh", "nsxiv")}
        ours = got["vimora"]
        for viewer, r in got.items():
            f, m = r.get("first_ms"), r.get("hwm_mib")
            ratios = ["", ""]
            if viewer == "vimora":
                for i, key in enumerate(("first_ms", "hwm_mib")):
                    peers = [got[p][key] for p in ("feh", "nsxiv") if got[p].get(key)]
                    if ours.get(key) and peers:
                        ratios[i] = f"{ours[key] / min(peers):.2f}"
            print(f"{cores:5s} {file:11s} {viewer:8s} {f!s:>9} {m!s:>9}   {ratios[0]:>12} {ratios[1]:>11}")
PY
