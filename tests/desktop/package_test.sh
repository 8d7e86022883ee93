#!/usr/bin/env bash
# cpack -G DEB: the package's dependencies are those dpkg-shlibdeps found for the libraries the
# program links, and it holds the program, the desktop entry, the icons, the compressed manual
# page, the changelog and the copyright file; it runs no maintainer script (no ldconfig for a
# private module folder), and lintian, where installed, finds nothing to warn about.
#   package_test.sh BUILD_DIR VERSION
set -u
build=$1 version=$2
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skip: $tool missing"; exit 77; }
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; fail "cpack"; }
debs=("$out"/vimora_*.deb)
[ -f "${debs[0]}" ] || fail "no package: $(ls "$out")"
deb=${debs[0]}
[ "$(basename "$deb")" = "vimora_${version}_$(dpkg --print-architecture).deb" ] || fail "package named $(basename "$deb")"
[ "$(dpkg-deb -f "$deb" Package)" = vimora ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Each library the program needs, by its Debian package (those it links with a version the symbols need).
# The libraries of rarer formats are loaded on first use and named by the package itself.
for package in libc6 libsdl2-2.0-0 libpng16-16 libjpeg62-turbo libtiff6 libwebp7 libgif7 libfreetype6 libfontconfig1 \
               libheif1 libjxl0.7 libopenjp2-7; do
  grep -Eq "(^|, )$package( \(>= [^)]+\))?(,|$)" <<<"$depends" || fail "Depends lacks $package"
done
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/vimora ./usr/share/applications/vimora.desktop ./usr/share/man/man1/vimora.1.gz \
         ./usr/share/doc/vimora/changelog.gz ./usr/share/doc/vimora/copyright \
         ./usr/share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/vimora.png; do
  grep -qxF "$f" <<<"$files" || fail "the package lacks $f"
done
[ "$(dpkg-deb -c "$deb" | awk '$6 == "./usr/bin/vimora" {print $1}')" = "-rwxr-xr-x" ] || fail "the program is not executable"
grep -Eq '/vimora/libvimora-sdl\.so$' <<<"$files" || fail "the package lacks the display module"
grep -Eq '/vimora/vimora-decoder$' <<<"$files" || fail "the package lacks the decoder process"
control=$(dpkg-deb -I "$deb")
for script in preinst postinst prerm postrm; do
  grep -qw "$script" <<<"$control" && fail "the package runs a $script script"
done
if command -v lintian >/dev/null 2>&1; then
  # lintian refuses to run as root only with a note on stderr; its findings go to stdout.
  findings=$(lintian --fail-on none "$deb" 2>/dev/null | grep -E '^[EW]: ')
  [ -z "$findings" ] || fail "lintian: $findings"
fi
echo "ok"
