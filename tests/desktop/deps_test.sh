#!/usr/bin/env bash
# tools/deps.sh with the package tools replaced by stubs that find nothing installed: it says in
# one line what it installs, keeps apt-get's progress off the terminal, and names the log that
# holds it when installing fails.
#   deps_test.sh SOURCE_DIR
set -u
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
mkdir -p "$work/bin" "$work/tmp"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
exit 1
STUB
cat >"$work/bin/id" <<'STUB'
#!/bin/sh
echo 0
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
echo "Reading package lists... apt-get $*"
echo "W: some warning" >&2
[ "$1" = install ] && [ -n "${APT_FAILS:-}" ] && { echo "E: Unable to locate package" >&2; exit 100; }
exit 0
STUB
chmod +x "$work/bin/"*

run() { PATH="$work/bin:$PATH" TMPDIR="$work/tmp" "$source_dir/tools/deps.sh" "$@" >"$work/out" 2>"$work/err"; }

run || fail "deps.sh failed with a working apt-get: $(cat "$work/err")"
[ "$(wc -l <"$work/out")" -eq 1 ] && grep -q '^Installing: build-essential cmake ' "$work/out" ||
  fail "not one 'Installing:' line: $(cat "$work/out")"
[ -s "$work/err" ] && fail "output on stderr: $(cat "$work/err")"
[ -z "$(ls "$work/tmp")" ] || fail "the log stays behind after a success"
test_tools=(clang libgtest-dev libbenchmark-dev xvfb xdotool imagemagick openbox xfwm4 fluxbox wmctrl lintian)
for p in "${test_tools[@]}"; do
  grep -qw -- "$p" "$work/out" && fail "building and running install the test tool $p: $(cat "$work/out")"
done
for p in libsdl2-dev libheif-dev libjxl-dev liblcms2-dev fonts-dejavu-core; do
  grep -qw -- "$p" "$work/out" || fail "building and running lack $p: $(cat "$work/out")"
done
run --test || fail "deps.sh --test failed: $(cat "$work/err")"
for p in libsdl2-dev "${test_tools[@]}"; do
  grep -qw -- "$p" "$work/out" || fail "--test lacks $p: $(cat "$work/out")"
done
run --tests && fail "deps.sh took an unknown option"

APT_FAILS=1 run && fail "deps.sh succeeded although apt-get failed"
log=$(sed -n 's/.*output is in \(.*\)$/\1/p' "$work/err")
[ -n "$log" ] && [ -f "$log" ] || fail "no log named: $(cat "$work/err")"
grep -q "E: Unable to locate package" "$log" || fail "the log lacks apt-get's error"
grep -q "Reading package lists" "$log" || fail "the log lacks apt-get's progress"
grep -q "Reading package lists" "$work/out" "$work/err" && fail "apt-get's progress reached the terminal"
echo "ok"
