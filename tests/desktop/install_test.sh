#!/usr/bin/env bash
# cmake --install into a temporary prefix: the program and its display module, a valid desktop
# entry whose MIME types are what the codec reads, every icon size as a PNG of that size in
# colour, transparent outside its shape (the large ones drawn, not pels repeated), a compressed
# manual page that renders without warnings, the changelog and the copyright file.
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
compgen -G "$prefix/lib/*vimora/libvimora-sdl.so" >/dev/null || compgen -G "$prefix/lib/*/vimora/libvimora-sdl.so" >/dev/null ||
  fail "no display module under lib/"
compgen -G "$prefix/lib/*/vimora/vimora-decoder" >/dev/null || compgen -G "$prefix/lib/vimora/vimora-decoder" >/dev/null ||
  fail "no decoder process under lib/"
for doc in changelog.gz copyright; do [ -s "$prefix/share/doc/vimora/$doc" ] || fail "no share/doc/vimora/$doc"; done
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
# A picture in colour on a shape: transparent corners, an opaque middle.
for size in 16 32 48 64 128 256; do
  png=$icons/${size}x${size}/apps/vimora.png
  [ "$(identify -format %k "$png")" -ge 16 ] || fail "the $size pel icon has only $(identify -format %k "$png") colours"
  corner=$(convert "$png" -format '%[fx:int(255*p{0,0}.a)]' info:)
  middle=$(convert "$png" -format "%[fx:int(255*p{$((size / 2)),$((size / 2))}.a)]" info:)
  [ "$corner" -eq 0 ] && [ "$middle" -eq 255 ] || fail "the $size pel icon: corner alpha $corner, middle alpha $middle"
done
# The larger ones are drawn at their size, not the 64 pel one's pels repeated.
for size in 128 256; do
  png=$icons/${size}x${size}/apps/vimora.png
  convert "$icons/64x64/apps/vimora.png" -filter point -resize "${size}x${size}" "$prefix/doubled.png"
  differing=$(compare -metric AE "$png" "$prefix/doubled.png" null: 2>&1)
  [ "${differing%%.*}" -gt $((size * size / 200)) ] || fail "the $size pel icon is the 64 pel one with its pels repeated"
  [ "$(identify -format %k "$png")" -gt 2 ] || fail "the $size pel icon has no antialiased edges"
done

page=$prefix/share/man/man1/vimora.1.gz
[ -f "$page" ] || fail "no compressed manual page"
warnings=$(zcat "$page" | groff -man -ww -z 2>&1)
[ -z "$warnings" ] || fail "groff -ww warns: $warnings"
text=$(MANWIDTH=80 man --warnings=w -l "$page" 2>"$prefix/man.err") || fail "man -l fails"
[ -s "$prefix/man.err" ] && fail "man -l warns: $(cat "$prefix/man.err")"
for section in NAME SYNOPSIS OPTIONS "KEYS AND MOUSE" "DRAWING MENU" "SLIDE FILES" ENVIRONMENT "EXIT STATUS" FILES; do
  grep -q "^$section" <<<"$text" || fail "the manual page lacks $section"
done
grep -q "Vimora $version" <<<"$text" || fail "the manual page does not name version $version"
echo "ok"
