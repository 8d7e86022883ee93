# Shared by the real-window tests: a private Xvfb, waits on observable state, pixel reads.
# Sourced; sets DISPLAY and WORK; exits 77 (skip) where the tools are missing.

for tool in Xvfb xdotool xprop import convert; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skip: $tool missing"; exit 77; }
done

WORK=$(mktemp -d)
XVFB_PID=
APP_PID=
WM_PID=
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null
  # The window manager runs in a process group of its own (with its session bus, if any).
  [ -n "$WM_PID" ] && kill -- -"$WM_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  [ -n "$WM_PID" ] && { sleep 0.2; kill -KILL -- -"$WM_PID" 2>/dev/null; }
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  # A program that stopped answering shows where it waits.
  if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null && command -v gdb >/dev/null 2>&1; then
    echo "--- where the program waits (idle pool threads left out)"
    timeout 60 gdb -p "$APP_PID" -batch -ex "thread apply all bt 20" 2>&1 |
      awk '/^Thread /{if (b !~ /RowPool::Work/) printf "%s", b; b=""} /^(#|Thread )/{b=b $0 "\n"}
           END{if (b !~ /RowPool::Work/) printf "%s", b}' | head -n 200
  elif [ -n "$APP_PID" ]; then
    wait "$APP_PID" 2>/dev/null
    echo "--- the program had ended, exit status $? (above 128: signal, status - 128)"
  fi
  for f in "$WORK"/*.txt; do [ -f "$f" ] && { echo "--- $f"; tail -n 40 "$f"; }; done
  exit 1
}

# X geometry of the window WID: GX GY GW GH (desktop, top-left origin) and its map state.
geometry() {
  local info
  info=$(xwininfo -id "$WID" 2>/dev/null) || return 1
  GX=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  GY=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  GW=$(sed -n 's/.*Width: *//p' <<<"$info")
  GH=$(sed -n 's/.*Height: *//p' <<<"$info")
  MAPSTATE=$(sed -n 's/.*Map State: *//p' <<<"$info")
}

# Polls until the command succeeds or the time-out (seconds) passes.
wait_until() {
  local timeout=$1; shift
  local end=$((SECONDS + timeout))
  until "$@"; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.05
  done
}

# Xvfb picks a free display number itself and reports it. XVFB_SCREEN: another screen than
# 1280x1024x24 (such as 1024x768x8).
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1280x1024x24}" -nolisten tcp 3>"$WORK/display.num" \
    >"$WORK/xvfb.txt" 2>&1 &
  XVFB_PID=$!
  wait_until 30 test -s "$WORK/display.num" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$WORK/display.num")"
  unset WAYLAND_DISPLAY
  # VIMORA_TEST_WM runs the same test under a window manager.
  start_wm "${VIMORA_TEST_WM:-none}"
}

# Gives a window the keyboard focus: through the window manager where one runs.
focus_window() { # id
  if [ "${WM_NAME:-none}" = none ]; then timeout 20 xdotool windowfocus --sync "$1"
  else timeout 20 xdotool windowactivate --sync "$1"; fi
}

# The window holds the keyboard focus.
window_focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }

# The window manager has made the window the active one (true on the bare server): its own
# handling of the focus change, which may take a click's press, is over.
manager_active_is() { # window
  [ "${WM_NAME:-none}" = none ] && return 0
  local active
  active=$(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | grep -o '0x[0-9a-f]*' | head -n1)
  [ -n "$active" ] && [ $((active)) -eq $(($1)) ]
}

# No client holds the pointer grabbed (a window manager's move ends when its grab does): a
# grab of our own succeeds, and is let go at once.
pointer_free() {
  /usr/bin/python3 - 2>/dev/null <<'PY'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XGrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint, ctypes.c_int,
                           ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
x.XUngrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
if not d:
    sys.exit(1)
status = x.XGrabPointer(d, x.XDefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0)
if status == 0:
    x.XUngrabPointer(d, 0)
x.XCloseDisplay(d)
sys.exit(0 if status == 0 else 1)
PY
}

has_line() { grep -Eq -- "$2" "$1"; }

# Sessions that run every check and fail at the end: one "check NAME: ok|FAIL (detail)" line
# each, the failed ones counted in $failures.
failures=0
report() { # name ok|FAIL detail...
  local name=$1 result=$2; shift 2
  echo "check $name: $result${*:+ ($*)}"
  [ "$result" = ok ] || failures=$((failures + 1))
}
# check NAME DETAIL COMMAND...: ok when the command succeeds within 15 s. A session may define
# check_context to add what it knows to a failure's detail.
check() {
  local name=$1 detail=$2; shift 2
  if wait_until 15 "$@"; then
    report "$name" ok
    return
  fi
  declare -F check_context >/dev/null && detail="$detail; $(check_context)"
  report "$name" FAIL "$detail"
}

# The program's sessions: the demo pictures in $WORK, a private server under the window
# manager named (none: the bare server), and the SDL display.
start_demo_session() { # demo_tool wm
  "$1" "$WORK" >/dev/null || fail "no demo picture"
  VIMORA_TEST_WM=$2 start_xvfb
  export VIMORA_DISPLAY=sdl SDL_AUDIODRIVER=dummy
  export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"
}

# The first of the program's windows titled $1, printed. Titles are read window by window: a
# search by name does not read the UTF-8 property. The program's windows are those of class
# vimora, or with --shown the mapped windows of APP_PID.
window_titled() { # [--shown] title
  local search=(--classname vimora) w
  [ "$1" = --shown ] && { search=(--onlyvisible --pid "$APP_PID"); shift; }
  for w in $(xdotool search "${search[@]}" 2>/dev/null); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ] && { echo "$w"; return 0; }
  done
  return 1
}

# Hex RRGGBB of one screen pixel.
screen_pixel() { # shot x y
  convert "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6
}

# True when the screen pixel at x y has the hex colour RRGGBB.
pixel_is() { # x y color
  import -window root "$WORK/check.png" 2>/dev/null &&
    [ "$(screen_pixel "$WORK/check.png" "$1" "$2")" = "$3" ]
}

# Starts a window manager on the private server (none: the bare server) and waits until it
# announces itself through _NET_SUPPORTING_WM_CHECK. Each gets a home of its own, so no user
# configuration or earlier run changes what it does.
start_wm() { # none|openbox|xfwm4|fluxbox
  WM_NAME=$1
  [ "$WM_NAME" = none ] && return 0
  [ -n "$WM_PID" ] && return 0
  command -v "$WM_NAME" >/dev/null 2>&1 || { echo "skip: $WM_NAME missing"; exit 77; }
  local home="$WORK/home-$WM_NAME"
  mkdir -p "$home"
  # No accessibility bus: it would outlive the test.
  case $WM_NAME in
    # xfwm4 reads its settings over D-Bus (xfconf) and waits for them without a session bus.
    xfwm4)
      command -v dbus-run-session >/dev/null 2>&1 || { echo "skip: dbus-run-session missing"; exit 77; }
      HOME=$home NO_AT_BRIDGE=1 setsid dbus-run-session -- xfwm4 --compositor=off --sm-client-disable \
        >"$WORK/wm.txt" 2>&1 & ;;
    *) HOME=$home NO_AT_BRIDGE=1 setsid "$WM_NAME" >"$WORK/wm.txt" 2>&1 & ;;
  esac
  WM_PID=$!
  wait_until 60 wm_running && return 0
  # A manager that gave up on a busy server is started once more.
  WM_TRIES=$((${WM_TRIES:-0} + 1))
  { kill -0 "$WM_PID" 2>/dev/null || [ "$WM_TRIES" -ge 2 ]; } && fail "$WM_NAME did not start"
  local pid=$WM_PID
  WM_PID=
  wait "$pid" 2>/dev/null
  start_wm "$WM_NAME"
}

wm_running() { [[ "$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null)" == *"window id"* ]]; }

geometry_is() { geometry && [ "$GX $GY $GW $GH" = "$*" ]; }

# The viewer's frame: the first of its windows titled $TITLE, into WID; and the end of the
# viewer started as APP_PID.
find_frame() { WID=$(window_titled "$TITLE"); }
stop_viewer() {
  [ -n "$APP_PID" ] || return 0
  kill "$APP_PID" 2>/dev/null
  wait "$APP_PID" 2>/dev/null
  APP_PID=
}
