#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need (only when missing).
set -euo pipefail
packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  libsdl2-dev libx11-dev libxrandr-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libspng-dev libpng-dev libdeflate-dev libjpeg62-turbo-dev libgif-dev libtiff-dev libwebp-dev zlib1g-dev
  libheif-dev libjxl-dev libopenjp2-7-dev liblcms2-dev
  libjxl-tools icc-profiles-free colord-data
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils imagemagick python3 python3-pil
  # Typing tests: the X clipboard from outside, and a font with CJK glyphs for names in them.
  xclip fonts-wqy-microhei
  desktop-file-utils man-db dpkg-dev libglib2.0-bin
  # The real-window tests also run under these window managers (xfwm4 wants a session bus).
  openbox xfwm4 fluxbox wmctrl dbus-daemon
)
[ "${1:-}" = "--bench" ] && packages+=(feh nsxiv time)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# The package manager's progress goes to a log, shown by name only when something fails.
log=$(mktemp "${TMPDIR:-/tmp}/vimora-deps.XXXXXX.log")
if ! { $SUDO apt-get update -q && $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  echo "tools/deps.sh: installing failed; apt-get's output is in $log" >&2
  exit 1
fi
rm -f "$log"
