# Sourced by the comparison scripts from the repository's top: sets vimora to the viewer to
# measure. VIMORA_BUILD names a release build to use as it is; by default build/release is
# brought up to date.
if [ -n "${VIMORA_BUILD:-}" ]; then
  vimora=$(readlink -f "$VIMORA_BUILD")/shell/vimora
else
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVIMORA_BENCH=OFF >/dev/null
  cmake --build build/release -j"$(nproc)" --target vimora >/dev/null
  vimora=$PWD/build/release/shell/vimora
fi
