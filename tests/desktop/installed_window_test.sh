#!/usr/bin/env bash
# The installed program on a private Xvfb.
#   installed_window_test.sh BUILD_DIR image       it shows an image and titles the frame
#   installed_window_test.sh BUILD_DIR properties  the frame carries WM_CLASS ("vimora",
#       "Vimora", matching the desktop entry's StartupWMClass), _NET_WM_PID and _NET_WM_ICON
#   installed_window_test.sh BUILD_DIR entry       started from its desktop entry with a file,
#       as a desktop starts it ("Open with"), it shows that file
#   installed_window_test.sh BUILD_DIR drop XDND_DROP  a file dropped on the frame through XDND
#       loads and retitles it
set -u
build=$1 mode=$2 dropper=${3:-}
if [ "$mode" = entry ] && ! command -v gio >/dev/null 2>&1; then echo "skip: gio missing"; exit 77; fi
. "$(dirname "$0")/../display/xvfb_lib.sh"
prefix=$WORK/prefix
cmake --install "$build" --prefix "$prefix" >"$WORK/install.txt" 2>&1 || fail "cmake --install"
start_xvfb

convert -size 64x48 xc:'#20A060' PNG24:"$WORK/green.png" || fail "no test image"
# SDL and the X libraries keep a few allocations at exit that no call frees.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0" VIMORA_DISPLAY=sdl
if [ "$mode" = entry ]; then
  # As a desktop does: the entry's Exec line, the program found on the PATH.
  PATH="$prefix/bin:$PATH" gio launch "$prefix/share/applications/vimora.desktop" "$WORK/green.png" \
    >"$WORK/app.txt" 2>&1 || fail "gio launch: $(cat "$WORK/app.txt")"
else
  "$prefix/bin/vimora" "$WORK/green.png" /X:100 /Y:100 /W:400 /H:300 >"$WORK/app.txt" 2>&1 &
  APP_PID=$!
fi
wid=$(timeout 30 xdotool search --sync --name '^GREEN\.PNG - 64x48x 24 bit color$' | head -n1)
[ -n "$wid" ] || fail "no frame titled 'GREEN.PNG - 64x48x 24 bit color'"
[ -n "$APP_PID" ] || APP_PID=$(xprop -id "$wid" _NET_WM_PID | sed -n 's/.* = //p')

case $mode in
  image)
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    # The client fills the lower part of the frame; its middle shows the picture.
    cx=$((X + WIDTH / 2)) cy=$((Y + HEIGHT * 2 / 3))
    wait_until 30 pixel_is "$cx" "$cy" 20A060 ||
      fail "the client's middle ($cx,$cy) is $(screen_pixel "$WORK/check.png" "$cx" "$cy"), not the picture's 20A060"
    ;;
  drop)
    convert -size 30x20 xc:'#C020C0' PNG24:"$WORK/dropped one.png" || fail "no second image"
    "$dropper" "$wid" "$WORK/dropped one.png" >"$WORK/drop.txt" 2>&1 || fail "the drop: $(cat "$WORK/drop.txt")"
    timeout 30 xdotool search --sync --name '^DROPPED ONE\.PNG - 30x20x 24 bit color$' >/dev/null ||
      fail "the frame is titled '$(xdotool getwindowname "$wid")' after the drop"
    ;;
  entry)
    [ "$(readlink "/proc/$APP_PID/exe")" = "$prefix/bin/vimora" ] || fail "the frame is not the installed program's"
    ;;
  properties)
    entry_class=$(sed -n 's/^StartupWMClass=//p' "$prefix/share/applications/vimora.desktop")
    class=$(xprop -id "$wid" WM_CLASS)
    [ "$class" = 'WM_CLASS(STRING) = "vimora", "Vimora"' ] || fail "frame $class"
    [[ "$class" == *", \"$entry_class\"" ]] || fail "StartupWMClass=$entry_class does not match $class"
    [ "$(xprop -id "$wid" _NET_WM_PID)" = "_NET_WM_PID(CARDINAL) = $APP_PID" ] ||
      fail "$(xprop -id "$wid" _NET_WM_PID), not the program's $APP_PID"
    xprop -id "$wid" _NET_WM_ICON | grep -q 'Icon (64 x 64)' || fail "no 64 x 64 _NET_WM_ICON"
    ;;
  *) fail "unknown mode $mode" ;;
esac
echo "ok"
