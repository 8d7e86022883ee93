#!/usr/bin/env bash
# Without a screen the program says so on standard error and ends with status 2, whatever is
# missing: DISPLAY unset, empty, naming no server, or a Wayland session without X.
#   no_display.sh VIMORA_BINARY
set -u
vimora=$(readlink -f "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A display number no server listens on.
n=900
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done

failures=0
# case name, the reason the message must give, then env arguments
expect_refusal() {
  local name=$1 reason=$2; shift 2
  local rc=0
  (cd "$work" && exec env -u VIMORA_DISPLAY -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work" \
     "$@" timeout 30 "$vimora" missing.bmp) >"$work/out.txt" 2>"$work/err.txt" || rc=$?
  if [ "$rc" -eq 2 ] && grep -q "^vimora: cannot open display.*$reason" "$work/err.txt"; then
    echo "check $name: ok"
  else
    echo "check $name: FAIL (status $rc; stderr: $(head -c 300 "$work/err.txt"))"
    failures=$((failures + 1))
  fi
}
expect_refusal display-unset "DISPLAY is not set"
expect_refusal display-empty "DISPLAY is empty" DISPLAY=
expect_refusal no-server ":$n\": no X server answers" DISPLAY=":$n"
expect_refusal wayland-without-x "no X server in this Wayland session" WAYLAND_DISPLAY=vimora-no-such-socket
[ "$failures" -eq 0 ]
