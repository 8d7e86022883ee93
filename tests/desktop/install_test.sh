#!/usr/bin/env bash
# cmake --install into a temporary prefix: the program, a valid desktop entry whose MIME types
# are what the codec reads, every icon size as a PNG of that size (the large ones drawn, not
# pels repeated), and a manual page that renders without warnings.
#   install_test.sh BUILD_DIR VERSION
set -u
build=$1 version=$2
for tool in desktop-file-validate man groff identify convert compare; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skip: $tool missing"; exit 77; }
done
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1 || { cat "$prefix/install.log"; fail "cmake --install"; }

[ -x "$prefix/bin/vimora" ] || fail "no bin/vimora"
[ "$("$prefix/bin/vimora" --version)" = "vimora $version" ] || fail "the installed program's --version"

entry=$prefix/share/applications/vimora.desktop
[ -f "$entry" ] || fail "no desktop entry"
out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate warns: $out"
for line in 'Exec=vimora %f' 'Icon=vimora' 'StartupWMClass=Vimora' 'Type=Application'; do
  grep -qxF "$line" "$entry" || fail "the entry lacks $line"
done
mime=$(sed -n 's/^MimeType=//p' "$entry")
for type in image/bmp image/png image/jpeg image/gif image/tiff image/webp image/x-portable-pixmap; do
  [[ ";$mime" == *";$type;"* ]] || fail "MimeType lacks $type: $mime"
done

icons=$prefix/share/icons/hicolor
for size in 16 32 48 64 128 256; do
  png=$icons/${size}x${size}/apps/vimora.png
  [ -f "$png" ] || fail "no $size pel icon"
  [ "$(identify -format '%m %w %h' "$png")" = "PNG $size $size" ] || fail "$png is $(identify -format '%m %w %h' "$png")"
done
# The 64 pel icon is the frame's own one-bit picture; the larger ones are not its pels repeated.
[ "$(identify -format %k "$icons/64x64/apps/vimora.png")" -le 2 ] || fail "the 64 pel icon is not the frame's one-bit picture"
for size in 128 256; do
  png=$icons/${size}x${size}/apps/vimora.png
  convert "$icons/64x64/apps/vimora.png" -filter point -resize "${size}x${size}" "$prefix/doubled.png"
  differing=$(compare -metric AE "$png" "$prefix/doubled.png" null: 2>&1)
  [ "${differing%%.*}" -gt $((size * size / 200)) ] || fail "the $size pel icon is the 64 pel one with its pels repeated"
  [ "$(identify -format %k "$png")" -gt 2 ] || fail "the $size pel icon has no antialiased edges"
done

page=$prefix/share/man/man1/vimora.1
[ -f "$page" ] || fail "no manual page"
warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff -ww warns: $warnings"
text=$(MANWIDTH=80 man --warnings=w -l "$page" 2>"$prefix/man.err") || fail "man -l fails"
[ -s "$prefix/man.err" ] && fail "man -l warns: $(cat "$prefix/man.err")"
for section in NAME SYNOPSIS OPTIONS "KEYS AND MOUSE" "DRAWING MENU" "SLIDE FILES" ENVIRONMENT "EXIT STATUS" FILES; do
  grep -q "^$section" <<<"$text" || fail "the manual page lacks $section"
done
grep -q "Vimora $version" <<<"$text" || fail "the manual page does not name version $version"
echo "ok"
