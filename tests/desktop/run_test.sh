#!/usr/bin/env bash
# ./run from another folder: the viewer starts in the caller's working directory with the
# arguments as given, so relative names open. The build steps are stubs here; only the script's
# own logic runs.
#   run_test.sh SOURCE_DIR
set -u
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
root=$work/vimora
mkdir -p "$root/tools" "$root/build/release/shell" "$work/bin" "$work/pictures"
cp "$source_dir/run" "$root/run"
printf '#!/bin/sh\nexit 0\n' >"$root/tools/deps.sh"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
# The "viewer" reports where it runs and what it was given.
printf '#!/bin/sh\necho "cwd=$(pwd)"\nfor a in "$@"; do echo "arg=$a"; done\n' >"$root/build/release/shell/vimora"
chmod +x "$root/run" "$root/tools/deps.sh" "$work/bin/cmake" "$root/build/release/shell/vimora"

out=$(cd "$work/pictures" && PATH="$work/bin:$PATH" ../vimora/run "photo one.jpg" /X:10) || fail "run failed: $out"
[ "$out" = "$(printf 'cwd=%s\narg=photo one.jpg\narg=/X:10' "$work/pictures")" ] || fail "got: $out"
echo "ok"
