#!/usr/bin/env bash
# Installs the Debian packages Vimora needs, only those missing:
#   tools/deps.sh           what building, packaging and running the viewer need
#   tools/deps.sh --test    and what the tests need besides (./test)
#   tools/deps.sh --bench   and the tests' packages and the viewers the benchmarks compare with
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  libsdl2-dev libx11-dev libxrandr-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libpng-dev libdeflate-dev libjpeg62-turbo-dev libgif-dev libtiff-dev libwebp-dev zlib1g-dev
  libheif-dev libdav1d-dev libde265-dev libjxl-dev libopenjp2-7-dev liblcms2-dev libseccomp-dev
  # The package step (cpack -G DEB) and the desktop database the install step refreshes.
  dpkg-dev file desktop-file-utils
)
test_packages=(
  clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev libspng-dev
  libjxl-tools icc-profiles-free colord-data webp
  xvfb xauth xdotool x11-utils imagemagick python3 python3-pil man-db libglib2.0-bin lintian
  # Typing tests: the X clipboard from outside, and a font with CJK glyphs for names in them.
  xclip fonts-wqy-microhei
  # The test that no session bus is launched watches the viewer's executions with strace.
  strace
  # The real-window tests also run under these window managers (xfwm4 wants a session bus).
  openbox xfwm4 fluxbox wmctrl dbus-daemon
)
case "${1:-}" in
  "") ;;
  --test) packages+=("${test_packages[@]}") ;;
  --bench) packages+=("${test_packages[@]}" feh nsxiv time
                     libjpeg-turbo-progs webp libheif-examples libopenjp2-tools giflib-tools libtiff-tools) ;;
  *) echo "usage: tools/deps.sh [--test | --bench]" >&2; exit 2 ;;
esac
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
