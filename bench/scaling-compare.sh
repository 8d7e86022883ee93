#!/usr/bin/env bash
# Filtered scaling on all cores and on two (taskset -c 0,1): the stretch benchmark's ratios
# (filtered against pel picking and against a memcpy), then, with the first-paint harness on the
# 24-megapixel JPEG in an 800 x 600 window, the first paint and the re-render after a resize to
# 1000 x 700 of Vimora (filtered and VIMORA_SCALE=nearest) against feh and nsxiv, side by side.
# The machine may be shared: every figure is a median of RUNS (default 7) and still moves.
#   bench/scaling-compare.sh [-n RUNS] [CORPUS_DIR]     (default /tmp/corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=7
if [ "${1:-}" = "-n" ]; then runs=$2; shift 2; fi
corpus=${1:-/tmp/corpus}
shared=../shared/bench
tools/deps.sh --bench
[ -f "$corpus/corpus.md5" ] || "$shared/make-corpus.sh" "$corpus" >/dev/null
# VIMORA_BUILD names a release build with benchmarks to use as it is; by default
# build/release-bench is brought up to date.
if [ -n "${VIMORA_BUILD:-}" ]; then
  build=$(readlink -f "$VIMORA_BUILD")
else
  cmake -S . -B build/release-bench -DCMAKE_BUILD_TYPE=Release -DVIMORA_BENCH=ON >/dev/null
  cmake --build build/release-bench -j"$(nproc)" --target vimora bench_gpi_blit >/dev/null
  build=$PWD/build/release-bench
fi
vimora=$build/shell/vimora
jpeg=$corpus/big.jpg

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for cores in all 0,1; do
  pin=()
  [ "$cores" = all ] || pin=(taskset -c "$cores")
  echo "== cores: $cores"
  VIMORA_DISPLAY=headless "${pin[@]}" "$build/bench/bench_gpi_blit" --benchmark_filter=NONE 2>/dev/null |
    sed -n '/^filtered/,$p'
  harness=("$shared/first-paint.sh" -n "$runs" --resize 1000x700 --json "$results")
  {
    VIMORA_DISPLAY=sdl "${harness[@]}" --label "vimora $cores" -- "${pin[@]}" "$vimora" "$jpeg" /X:0 /Y:0 /W:800 /H:600
    VIMORA_DISPLAY=sdl VIMORA_SCALE=nearest "${harness[@]}" --label "vimora-nearest $cores" \
      -- "${pin[@]}" "$vimora" "$jpeg" /X:0 /Y:0 /W:800 /H:600
    "${harness[@]}" --label "feh $cores" -- "${pin[@]}" feh --geometry 800x600 --scale-down "$jpeg"
    "${harness[@]}" --label "nsxiv $cores" -- "${pin[@]}" nsxiv -g 800x600 -s f -p "$jpeg"
  } 2>/dev/null
done

/usr/bin/python3 - "$results" <<'PY'
import json, sys
by = {r["label"]: r for r in map(json.loads, open(sys.argv[1]))}
print("\n24-MP JPEG, 800 x 600, resize to 1000 x 700; medians; ratios are the viewer's / Vimora's")
print("cores  viewer            first ms  resize ms   first/vimora  resize/vimora")
for cores in ("all", "0,1"):
    ours = by.get(f"vimora {cores}", {})
    for viewer in ("vimora", "vimora-nearest", "feh", "nsxiv"):
        r = by.get(f"{viewer} {cores}", {})
        f, z = r.get("first_ms"), r.get("resize_ms")
        rf = f"{f / ours['first_ms']:.2f}" if f and ours.get("first_ms") else "-"
        rz = f"{z / ours['resize_ms']:.2f}" if z and ours.get("resize_ms") else "-"
        print(f"{cores:6s} {viewer:16s} {f!s:>9} {z!s:>10}   {rf:>12} {rz:>14}")
PY
