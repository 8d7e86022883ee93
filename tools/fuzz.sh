#!/usr/bin/env bash
# Runs the libFuzzer targets of a fuzz build (clang, -DVIMORA_FUZZ=ON, AddressSanitizer).
#
#   tools/fuzz.sh --replay TARGET        every committed input of TARGET once: the seed folders
#                                        listed in fuzz/seeds/NAME (or that folder itself) and
#                                        fuzz/regressions/NAME. The same run every time; ./test
#                                        runs it for every target. VIMORA_FUZZ_RUNS=N adds N
#                                        mutations from a fixed seed (libFuzzer's choices still
#                                        follow the coverage it sees, which can differ a little
#                                        from run to run).
#   tools/fuzz.sh [SECONDS [NAME...]]    a random campaign of SECONDS (600) per target (all, or
#                                        those named, e.g. fuzz_png), building build/fuzz first;
#                                        what it learns stays in build/fuzz/corpus/NAME.
#
# A finding (crash-*, oom-*, leak-*, timeout-*) lands in build/fuzz/artifacts/NAME/; once its
# fault is mended, commit it to fuzz/regressions/NAME/ so that every later run reads it again.
set -euo pipefail
cd "$(dirname "$0")/.."

# The harness checks each read's own allocations against the library's rule; these limits
# catch what escapes it (a single huge allocation, memory outside the heap).
limits=(-rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10)

inputs() { # name: the committed input folders of a target, one a line
  local name=$1 seeds=fuzz/seeds/$1 d
  if [ -f "$seeds" ]; then
    while read -r d; do [ -n "$d" ] && [ -d "$d" ] && echo "$d"; done <"$seeds"
  elif [ -d "$seeds" ]; then
    echo "$seeds"  # the seeds themselves
  fi
  [ -d "fuzz/regressions/$name" ] && echo "fuzz/regressions/$name"
  return 0
}

run() { # target, work corpus, libFuzzer options...
  local target=$1 corpus=$2; shift 2
  local name artifacts dirs=()
  name=$(basename "$target")
  artifacts=build/fuzz/artifacts/$name
  mkdir -p "$corpus" "$artifacts"
  while read -r d; do dirs+=("$d"); done < <(inputs "$name")
  # New inputs go to the first folder, the work corpus; findings to the artifact folder, never
  # the source tree.
  "$target" "${limits[@]}" -artifact_prefix="$artifacts/" "$@" "$corpus" "${dirs[@]}"
}

if [ "${1:-}" = "--replay" ]; then
  target=$2
  name=$(basename "$target")
  corpus=build/fuzz/replay/$name
  rm -rf "$corpus"
  committed=0
  while read -r d; do committed=$((committed + $(find "$d" -type f | wc -l))); done < <(inputs "$name")
  # libFuzzer counts the committed inputs among its runs. Its rereading of the corpus folder
  # every second would make the mutations depend on timing; the time limit only guards a run
  # gone astray.
  run "$target" "$corpus" -seed=1 -reload=0 -runs=$((committed + ${VIMORA_FUZZ_RUNS:-0})) -max_total_time=300
  exit
fi

seconds=${1:-600}
shift || true
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIMORA_FUZZ=ON \
  -DVIMORA_SANITIZE=address -DVIMORA_BENCH=OFF >/dev/null
if ! cmake --build build/fuzz -j"$(nproc)" >build/fuzz/build.log 2>&1; then
  tail -n 40 build/fuzz/build.log
  exit 1
fi
status=0
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then continue; fi
  echo "== $name (${seconds}s)"
  if ! run "$target" "build/fuzz/corpus/$name" -max_total_time="$seconds" >"build/fuzz/$name.log" 2>&1; then
    echo "FINDING in $name: $(ls -t "build/fuzz/artifacts/$name" | head -n 1) (log build/fuzz/$name.log)"
    status=1
  fi
done
exit $status
