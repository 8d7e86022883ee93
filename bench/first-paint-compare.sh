#!/usr/bin/env bash
# Time from launch to the first complete paint, and peak memory, of the viewer against feh and
# nsxiv, side by side in one run, for the 24-megapixel JPEG, the PNG and the 24-bit BMP in an
# 800 x 600 window. Prints each viewer's figures and its ratios to Vimora.
#   bench/first-paint-compare.sh [-n RUNS] [CORPUS_DIR]     (default 5 runs, /tmp/corpus)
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
for file in big.jpg big.png bmp24.bmp; do
  path=$corpus/$file
  VIMORA_DISPLAY=sdl "$shared/first-paint.sh" -n "$runs" --label "vimora $file" --json "$results" \
    -- "$vimora" "$path" /X:0 /Y:0 /W:800 /H:600
  "$shared/first-paint.sh" -n "$runs" --label "feh $file" --json "$results" \
    -- feh --geometry 800x600 --scale-down "$path"
  "$shared/first-paint.sh" -n "$runs" --label "nsxiv $file" --json "$results" \
    -- nsxiv -g 800x600 -s f -p "$path"
done 2>/dev/null

/usr/bin/python3 - "$results" <<'PY'
import json, sys
rows = [json.loads(line) for line in open(sys.argv[1])]
by = {r["label"]: r for r in rows}
print("\nfile        viewer   first ms  peak MiB   first/vimora  peak/vimora")
for file in ("big.jpg", "big.png", "bmp24.bmp"):
    ours = by.get("vimora " + file, {})
    for viewer in ("vimora", "feh", "nsxiv"):
        r = by.get(f"{viewer} {file}", {})
        f, m = r.get("first_ms"), r.get("hwm_mib")
        rf = f"{f / ours['first_ms']:.2f}" if f and ours.get("first_ms") else "-"
        rm = f"{m / ours['hwm_mib']:.2f}" if m and ours.get("hwm_mib") else "-"
        print(f"{file:11s} {viewer:8s} {f!s:>9} {m!s:>9}   {rf:>12} {rm:>12}")
PY
