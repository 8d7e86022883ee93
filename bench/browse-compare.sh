#!/usr/bin/env bash
# Step latency (median, 90th percentile) and memory while browsing a folder of 24-megapixel
# JPEGs in an 800 x 600 window, one step a second: Vimora beside feh and nsxiv, on one private
# Xvfb. The in-process figures (key to painted title, zoom and pan step times) come from
# bench_viewer_browse.
#   bench/browse-compare.sh [-n STEPS] [CORPUS_DIR]     (default 10 steps, /tmp/corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
bench_default_count=10
. bench/bench_setup.sh
steps=$count
exec /usr/bin/python3 bench/browse_compare.py --vimora "$vimora" --steps "$steps" "$corpus"
