#!/usr/bin/env bash
# Picture quality of the shrunk picture on a real display: a 6000 x 4000 zone plate (in colour,
# and grey as PNG, GIF and JPEG, which the codec reads with a grey colour table), a black-and-
# white photograph (a grey JPEG) and 1-pel checkerboards (24-bit and 1-bit), made here with
# ImageMagick, shown in an 800 x 600 frame under a private Xvfb, in both drawing modes. The
# shown picture must match ImageMagick's box reduction in linear light at 38 dB or more (37 for
# the grey ones; with VIMORA_SCALE=srgb the reduction of the sRGB values), the checkerboards
# must be a flat grey (standard deviation <= 0.01 of full scale), and with VIMORA_SCALE=nearest
# every shown pel must be the source pel under its centre, as before filtering existed. The
# 8-bit palette display, which picks pels, is measured and printed only. Exits 77 (skipped)
# when a tool is missing.
#   scaling_quality.sh VIMORA_BINARY
set -uo pipefail
vimora=$(readlink -f "$1")
testdata=$(readlink -f "$(dirname "$0")/../../testdata")
command -v compare >/dev/null || { echo "skipped: no compare"; exit 77; }
/usr/bin/python3 -c 'import PIL' 2>/dev/null || { echo "skipped: no python3-pil"; exit 77; }
. "$(dirname "$0")/../display/xvfb_lib.sh"

cd "$WORK" || exit 1
# The zone plate: rings whose frequency rises to half a cycle per pel at the corners.
convert -size 6000x4000 gradient: -function Polynomial 0.8888889,-0.8888889,0.2222222 \
  \( -size 4000x6000 gradient: -rotate 90 -function Polynomial 2,-2,0.5 \) \
  -compose plus -composite -function Sinusoid 1248,0,0.5,0.5 -depth 8 -type TrueColor BMP3:zone.bmp
convert -size 6000x4000 pattern:gray50 -type TrueColor BMP3:check.bmp
convert -size 6000x4000 pattern:gray50 -type Bilevel BMP3:check1.bmp
convert -size 6000x4000 xc:'#FF00FF' -type TrueColor BMP3:probe.bmp
for f in zone check check1 probe; do [ -s "$f.bmp" ] || fail "ImageMagick made no $f.bmp"; done
convert zone.bmp -colorspace Gray -depth 8 zoneg.png
convert zoneg.png zoneg.gif
convert zoneg.png -quality 95 zoneg.jpg
# A black-and-white photograph: a camera's picture of the suites, grey, at the same size.
convert "$testdata/tiff/libtiffpic/dscf0013.tif[0]" -colorspace Gray -resize '6000x4000!' \
  -quality 92 photog.jpg
for f in zoneg.png zoneg.gif zoneg.jpg photog.jpg; do [ -s "$f" ] || fail "ImageMagick made no $f"; done

start_xvfb
export VIMORA_DISPLAY=sdl SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"
unset VIMORA_TRACE
wait_until 30 xdotool getmouselocation >/dev/null 2>&1 || fail "the X server does not answer"

# Starts the viewer on FILE with the scaling MODE and options; true once its window is titled.
start_viewer() { # file mode [options]
  local name
  name=$(echo "$1" | tr '[:lower:]' '[:upper:]')
  env ${DEPTH:+VIMORA_DISPLAY_DEPTH=$DEPTH} VIMORA_SCALE="$2" "$vimora" "$1" /X:0 /Y:0 /W:800 /H:600 ${3:-} \
    >"$WORK/viewer.txt" 2>&1 &
  APP_PID=$!
  titled() {
    for w in $(xdotool search --classname vimora 2>/dev/null); do
      case "$(xdotool getwindowname "$w" 2>/dev/null)" in "$name - 6000x4000"*) return 0 ;; esac
    done
    return 1
  }
  wait_until 60 titled && return 0
  kill -0 "$APP_PID" 2>/dev/null && state="still running" || state="ended"
  kill -9 "$APP_PID" 2>/dev/null
  wait "$APP_PID" 2>/dev/null
  APP_PID=
  echo "note: $1 ($2 ${3:-}): no window titled $name within 60 s (the viewer had $state)"
  return 1
}

# Shows FILE with the scaling MODE (and viewer options) until the screen holds still, then saves
# the screen as SHOT. A start that shows no window is reported and tried once more: on a loaded
# machine SDL's video start can fail, and the viewer then runs on the headless display.
show() { # file mode shot [options]
  local previous="" same=0
  start_viewer "$1" "$2" "${4:-}" || start_viewer "$1" "$2" "${4:-}" || fail "$1: the viewer showed no window"
  # The paint is done when two screenshots a moment apart are the same and not empty.
  for _ in $(seq 300); do
    import -window root "$3" 2>/dev/null
    now=$(md5sum <"$3")
    if [ "$now" = "$previous" ] && [ "$(convert "$3" -format '%[fx:maxima]' info:)" != 0 ]; then
      same=$((same + 1))
      [ $same -ge 2 ] && break
    else
      same=0
    fi
    previous=$now
    sleep 0.1
  done
  [ $same -ge 2 ] || fail "$1: the screen never settled"
  kill "$APP_PID" 2>/dev/null
  wait "$APP_PID" 2>/dev/null
  APP_PID=
}

# Where the picture lands: the bounding box of the flat probe's colour.
show probe.bmp smooth probe.png
read -r X Y W H < <(/usr/bin/python3 - probe.png <<'PY'
import sys
from PIL import Image, ImageChops
r, g, b = Image.open(sys.argv[1]).convert("RGB").split()
full, none = (lambda v: 255 if v == 255 else 0), (lambda v: 255 if v == 0 else 0)
magenta = ImageChops.multiply(ImageChops.multiply(r.point(full), g.point(none)), b.point(full))
x0, y0, x1, y1 = magenta.getbbox()
print(x0, y0, x1 - x0, y1 - y0)
PY
)
[ "${W:-0}" -gt 600 ] && [ "${H:-0}" -gt 300 ] || fail "the probe picture was not found on the screen ($X $Y $W $H)"
echo "picture at ${X},${Y}, ${W} x ${H} (the 800 x 600 frame's client, proportions kept)"

# Each run: file, scaling mode, viewer options (/K stretches at every paint), the least PSNR
# (none: printed only), and the display depth. The kept copy holds colours on the true-colour
# display, so pictures with a colour table are averaged in both modes.
status=0
while read -r f mode options least depth <&3; do
  [ "$options" = - ] && options=
  DEPTH=$depth
  [ "$depth" = 24 ] && DEPTH=
  base=${f%.*}-$mode-$depth${options:+-K}
  show "$f" "$mode" "$base-shown-full.png" "$options"
  convert "$base-shown-full.png" -crop "${W}x${H}+${X}+${Y}" +repage "$base-shown.png"
  light=(-colorspace RGB) back=(-colorspace sRGB)
  [ "$mode" = srgb ] && light=() back=()
  convert "$f" "${light[@]}" -filter Box -resize "${W}x${H}!" "${back[@]}" "$base-box.png"
  psnr=$(compare -metric PSNR "$base-shown.png" "$base-box.png" null: 2>&1)
  std=$(convert "$base-shown.png" -colorspace Gray -format '%[fx:standard_deviation]' info:)
  echo "$f $mode, depth $depth, ${options:-kept copy}: PSNR against ImageMagick's box reduction ${psnr} dB, standard deviation ${std}"
  [ "$least" = - ] && continue
  /usr/bin/python3 -c "import sys; p = float(sys.argv[1]) if sys.argv[1] != 'inf' else 99; sys.exit(0 if p >= float(sys.argv[2]) else 1)" \
    "${psnr%% *}" "$least" || { echo "FAIL: $f ($mode ${options:-kept copy}) below $least dB"; status=1; }
  case "$f" in
    zone.bmp)
      # ImageMagick's -scale is an exact area average, as the viewer's filter is; its box filter
      # weighs whole pels by their centres, which accounts for most of the remaining difference.
      convert "$f" "${light[@]}" -scale "${W}x${H}!" "${back[@]}" "$base-area.png"
      area=$(compare -metric PSNR "$base-shown.png" "$base-area.png" null: 2>&1)
      echo "$f $mode: PSNR against ImageMagick's area average (-scale) ${area} dB"
      /usr/bin/python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) >= 45 else 1)" "${area%% *}" ||
        { echo "FAIL: $f is not an area average"; status=1; } ;;
    check*)
      /usr/bin/python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) <= 0.01 else 1)" "$std" ||
        { echo "FAIL: $f is not a flat grey"; status=1; } ;;
  esac
done 3<<'RUNS'
zone.bmp smooth - 38 24
zone.bmp srgb - 38 24
check.bmp smooth - 38 24
check.bmp smooth /K 38 24
check1.bmp smooth - 38 24
check1.bmp smooth /K 38 24
zoneg.png smooth - 37 24
zoneg.png smooth /K 37 24
zoneg.gif smooth - 37 24
zoneg.jpg smooth - 37 24
photog.jpg smooth - 37 24
photog.jpg smooth /K 37 24
zoneg.png smooth - - 8
zoneg.png smooth /K - 8
photog.jpg smooth - - 8
RUNS
DEPTH=

# Pel picking: the same pictures as before filtering existed.
for run in zone: check: check:/K check1:/K; do
  f=${run%%:*} options=${run#*:}
  # Pel picking: target pel x of w (counted from the left) shows source pel (2x + 1) 6000 / 2w,
  # and row y of h counted from the bottom shows source row (2y + 1) 4000 / 2h from the bottom.
  show "$f.bmp" nearest "$f-nearest.png" "$options"
  /usr/bin/python3 - "$f.bmp" "$f-nearest.png" "$X" "$Y" "$W" "$H" <<'PY' || { echo "FAIL: $f with VIMORA_SCALE=nearest"; status=1; }
import sys
from PIL import Image
src = Image.open(sys.argv[1]).convert("RGB")
shot = Image.open(sys.argv[2]).convert("RGB")
x0, y0, w, h = map(int, sys.argv[3:7])
sw, sh = src.size
sp, dp = src.load(), shot.load()
wrong = 0
for y in range(h):
    sy = sh - 1 - ((2 * (h - 1 - y) + 1) * sh) // (2 * h)
    for x in range(w):
        if dp[x0 + x, y0 + y] != sp[((2 * x + 1) * sw) // (2 * w), sy]:
            wrong += 1
print(f"nearest: {wrong} of {w * h} pels differ from the pel-picking reference")
sys.exit(1 if wrong else 0)
PY
done
exit $status
