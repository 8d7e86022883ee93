#!/usr/bin/env bash
# The whole picture pipeline side by side: for a 6000 x 4000 picture in each of nine formats,
# time to the first complete paint in an 800 x 600 window and peak memory of Vimora, feh, nsxiv
# and imv (each skipped where it is not installed or cannot read the format), and the library
# decoding the file alone with its own tool, on 4 and on 2 pinned cores (taskset, the X server
# included); then the CPU time of a storm of 500 resizes against feh and nsxiv. Prints medians
# (and the slowest run) of every viewer, Vimora's ratios to the best peer (below 1: Vimora is
# better) and its margin over the library alone.
#   bench/pipeline-compare.sh [-n RUNS] [CORPUS_DIR]     (default 7 runs, /tmp/corpus)
# VIMORA_CORES="0-3" or "0,1" runs only that half; VIMORA_FORMATS="jpg png" only those files;
# VIMORA_STORM=0 leaves the resize storm out.
set -euo pipefail
cd "$(dirname "$0")/.."
bench_default_count=7
. bench/bench_setup.sh
runs=$count

# The nine files, made once from the corpus's 24-megapixel PNG by ImageMagick and cjxl.
nine=$corpus/nine
mkdir -p "$nine"
make_file() { # name command...
  [ -s "$nine/$1" ] && return 0
  echo "making $1" >&2
  "${@:2}" || { rm -f "$nine/$1"; echo "could not make $1" >&2; }
}
png=$corpus/big.png
cp -n "$corpus/big.jpg" "$nine/big.jpg"
cp -n "$png" "$nine/big.png"
make_file big.webp convert "$png" -quality 90 "$nine/big.webp"
make_file big.avif convert "$png" -quality 80 -define heic:speed=9 "$nine/big.avif"
make_file big.heic convert "$png" -quality 80 "$nine/big.heic"
# HEIC as heif-enc writes it (x265's defaults: wavefront rows), and as phones lay it out: a
# grid of 512 x 512 tiles.
make_file enc.heic heif-enc -q 80 "$png" -o "$nine/enc.heic"
make_file grid.heic bench/make-heic-grid.py "$png" "$nine/grid.heic" 80
make_file big.jxl cjxl "$png" "$nine/big.jxl" -d 1 -e 3 --quiet
make_file big.gif convert "$png" -dither None -colors 256 "$nine/big.gif"
make_file big.tif convert "$png" -compress LZW "$nine/big.tif"
make_file big.jp2 convert "$png" -quality 40 "$nine/big.jp2"

# The file of a row: big.EXT, or for the HEIC variants heic-enc and heic-grid enc.heic and
# grid.heic.
file_of() { case "$1" in heic-*) echo "$nine/${1#heic-}.heic" ;; *) echo "$nine/big.$1" ;; esac; }

# The library alone, one thread where its tool lets it choose: a command that decodes FILE and
# throws the picture away.
library() { # ext file
  case "$1" in
    heic-*) library heic "$2" ;;
    jpg) command -v djpeg >/dev/null && echo "djpeg -outfile /dev/null $2" ;;
    webp) command -v dwebp >/dev/null && echo "dwebp -quiet $2 -ppm -o /dev/null" ;;
    avif | heic) command -v heif-convert >/dev/null && echo "heif-convert $2 $WORKDIR/out.y4m" ;;
    jxl) echo "djxl $2 $WORKDIR/out.ppm --num_threads=1 --quiet" ;;
    gif) command -v gif2rgb >/dev/null && echo "gif2rgb -o $WORKDIR/out $2" ;;
    tif) command -v tiff2rgba >/dev/null && echo "tiff2rgba $2 $WORKDIR/out.tif" ;;
    jp2) command -v opj_decompress >/dev/null && echo "opj_decompress -quiet -threads 1 -i $2 -o $WORKDIR/out.raw" ;;
  esac
  return 0
}

WORKDIR=$(mktemp -d)
results=$WORKDIR/results.jsonl
trap 'rm -rf "$WORKDIR"' EXIT
formats=${VIMORA_FORMATS:-jpg png webp avif heic heic-enc heic-grid jxl gif tif jp2}
viewers=(vimora feh nsxiv)
command -v imv >/dev/null && viewers+=(imv)
for cores in ${VIMORA_CORES:-0-3 0,1}; do
  pin=(taskset -c "$cores")
  for ext in $formats; do
    path=$(file_of "$ext")
    [ -s "$path" ] || continue
    for viewer in "${viewers[@]}"; do
      case $viewer in
        vimora) cmd=(env VIMORA_DISPLAY=sdl "$vimora" "$path" /X:0 /Y:0 /W:800 /H:600) ;;
        feh) cmd=(feh --geometry 800x600 --scale-down "$path") ;;
        nsxiv) cmd=(nsxiv -g 800x600 -s f -p "$path") ;;
        imv) cmd=(imv -W 800 -H 600 "$path") ;;
      esac
      "${pin[@]}" bench/first-paint.sh -n "$runs" --label "$cores $viewer $ext" --json "$results" -- "${cmd[@]}" \
        >/dev/null 2>&1 || echo "$viewer showed no big.$ext" >&2
    done
    alone=$(library "$ext" "$path")
    [ -n "$alone" ] || continue
    for ((i = 0; i < runs; i++)); do
      # shellcheck disable=SC2086
      "${pin[@]}" /usr/bin/time -f "%e %M" -o "$WORKDIR/time" $alone >/dev/null 2>&1 || true
      # The last line; a failed command has one before it that says so.
      read -r seconds kib < <(tail -n1 "$WORKDIR/time") || continue
      [[ "$kib" =~ ^[0-9]+$ ]] || continue
      echo "{\"label\": \"$cores library $ext\", \"first_ms\": $(awk -v s="$seconds" 'BEGIN{print s*1000}'), \"hwm_mib\": $((kib / 1024))}" >>"$results"
    done
  done
  if [ "${VIMORA_STORM:-1}" != 0 ]; then
    for viewer in vimora feh nsxiv; do
      case $viewer in
        vimora) cmd=("$vimora" /X:0 /Y:0 /W:800 /H:600) ;;
        feh) cmd=(feh --geometry 800x600 --scale-down) ;;
        nsxiv) cmd=(nsxiv -g 800x600 -s f) ;;
      esac
      line=$("${pin[@]}" bench/resize-storm.sh -n 3 -i 0.01 "$nine/big.jpg" -- "${cmd[@]}" 2>/dev/null | tail -n1)
      cpu=$(echo "$line" | awk '{print $2}')
      [ -n "$cpu" ] && echo "{\"label\": \"$cores storm $viewer\", \"cpu_s\": $cpu}" >>"$results"
    done
  fi
done

/usr/bin/python3 - "$results" "$formats" <<'PY'
import json, statistics, sys
rows = [json.loads(line) for line in open(sys.argv[1])]
formats = sys.argv[2].split()
by = {}
for r in rows:
    by.setdefault(r["label"], []).append(r)
def stats(label, key):
    got = by.get(label, [])
    values = []
    for r in got:
        per = r.get("per_run")
        if per is not None:
            values += [p[key] for p in per if p.get(key) is not None and "error" not in p]
        elif r.get(key) is not None:
            values.append(r[key])
    if not values:
        return None, None, None
    return statistics.median(values), min(values), max(values)
cores = list(dict.fromkeys(label.split()[0] for label in by))
print("\nmedians (and the fastest and slowest runs) of each viewer; ratios are Vimora / the best peer,")
print("margin is Vimora's first paint minus the library decoding alone")
print("cores  file      viewer    first ms (min-max)      peak MiB (min-max)  first ratio  peak ratio  margin ms")
for c in cores:
    for ext in formats:
        peers = {}
        for viewer in ("vimora", "feh", "nsxiv", "imv", "library"):
            f, fmin, fmax = stats(f"{c} {viewer} {ext}", "first_ms")
            m, mmin, mmax = stats(f"{c} {viewer} {ext}", "hwm_mib")
            if f is None:
                continue
            peers[viewer] = (f, fmin, fmax, m, mmin, mmax)
        if "vimora" not in peers:
            continue
        vf, vm = peers["vimora"][0], peers["vimora"][3]
        best_f = min((p[0] for v, p in peers.items() if v not in ("vimora", "library")), default=None)
        best_m = min((p[3] for v, p in peers.items() if v not in ("vimora", "library") and p[3]), default=None)
        for viewer, (f, fmin, fmax, m, mmin, mmax) in peers.items():
            ratio = peak = margin = ""
            if viewer == "vimora":
                ratio = f"{vf / best_f:.2f}" if best_f else ""
                peak = f"{vm / best_m:.2f}" if best_m and vm else ""
                if "library" in peers:
                    margin = f"{vf - peers['library'][0]:+.0f}"
            mem = f"{m:.0f} ({mmin:.0f}-{mmax:.0f})" if m is not None else ""
            print(f"{c:6s} {ext:9s} {viewer:8s} {f:8.0f} ({fmin:5.0f}-{fmax:5.0f}) {mem:>19} {ratio:>12} {peak:>11} {margin:>10}")
    storm = {v: stats(f"{c} storm {v}", "cpu_s")[0] for v in ("vimora", "feh", "nsxiv")}
    if storm["vimora"] is not None:
        peers = [s for v, s in storm.items() if v != "vimora" and s]
        best = min(peers) if peers else None
        text = ", ".join(f"{v} {s:.2f}" for v, s in storm.items() if s is not None)
        print(f"{c:6s} resize storm (500 sizes, CPU s): {text}" + (f"; Vimora / best peer {storm['vimora'] / best:.2f}" if best else ""))
PY
