#!/usr/bin/env bash
# Step latency (median, 90th percentile) and memory while browsing a folder of 24-megapixel
# JPEGs in an 800 x 600 window, one step a second: Vimora beside feh and nsxiv, on one private
# Xvfb. The in-process figures (key to painted title, zoom and pan step times) come from
# bench_viewer_browse.
#   bench/browse-compare.sh [-n STEPS] [CORPUS_DIR]     (default 10 steps, /tmp/corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
steps=10
if [ "${1:-}" = "-n" ]; then steps=$2; shift 2; fi
corpus=${1:-/tmp/corpus}
tools/deps.sh --bench
[ -f "$corpus/big.jpg" ] || bench/make-corpus.sh "$corpus" >/dev/null
. bench/release_vimora.sh
exec /usr/bin/python3 bench/browse_compare.py --vimora "$vimora" --steps "$steps" "$corpus"
