# Strict RLE BMP checker: parses the headers and the RLE stream itself and compares the pixels with a reference (run with python3).
"""check-rle-bmp.py BMP REFERENCE -- one-line verdict on a (usually RLE-compressed) BMP.

1. Parses the headers itself and rejects any inconsistency:
   'BM' magic; bfSize == file length; known info-header size; planes == 1;
   width > 0, height != 0; bit count legal for the compression (BI_RLE8 needs 8 bpp,
   BI_RLE4 4 bpp, both bottom-up); colour count <= 2^bpp; bfOffBits == 14 + header
   [+ masks] + palette exactly; for RLE biSizeImage == bytes after bfOffBits, for
   BI_RGB biSizeImage 0 or stride*height and enough pixel bytes present.
2. For RLE it walks the code stream and decodes it itself: every row must be filled
   exactly to the width (no run or literal past the row end, no EOL before the row is
   full, no delta escapes, no early end-of-bitmap), literals padded to 16 bits, one
   end-of-bitmap marker as the last two bytes, every index inside the palette.
3. Compares RGB pixels with REFERENCE (any file Pillow reads, e.g. the uncompressed
   BMP or a PNG): its own RLE decode, and Pillow's decode of the file.

Verdicts (one line, exit status):
  OK ...                 0  headers consistent, own decode and Pillow both match
  OK-PILLOW-DIFFERS ...  3  own decode matches but Pillow decodes it differently
                            (Debian 12's Pillow 9.4 mis-reads RLE4 literals of odd
                            length, and RLE delta escapes)
  REJECT ...             1  declared sizes/offsets/stream inconsistent
  MISMATCH ...           1  pixels differ from REFERENCE
  ERROR ...              2  usage error or unreadable reference
Usage: /usr/bin/python3 check-rle-bmp.py [--allow-pad] FILE.bmp REFERENCE.{bmp,png,...}
  --allow-pad  tolerate runs/literals that spill past the width into the row's 32-bit
               padding (ImageMagick 6 writes such files); still rejected by default
"""
import os, struct, sys

COMP = {0: "BI_RGB", 1: "BI_RLE8", 2: "BI_RLE4", 3: "BI_BITFIELDS", 4: "BI_JPEG", 5: "BI_PNG", 6: "BI_ALPHABITFIELDS"}


class Reject(Exception):
    pass


def parse(d):
    n = len(d)
    if n < 18 or d[:2] != b"BM":
        raise Reject("not a BMP (no 'BM' magic or shorter than 18 bytes)")
    bf_size, _, _, off = struct.unpack_from("<IHHI", d, 2)
    if bf_size != n:
        raise Reject("bfSize %d != file length %d" % (bf_size, n))
    hs = struct.unpack_from("<I", d, 14)[0]
    if hs not in (12, 16, 40, 52, 56, 64, 108, 124):
        raise Reject("unknown info header size %d" % hs)
    if 14 + hs > n:
        raise Reject("info header (%d bytes) runs past end of file" % hs)
    comp = size_img = clr_used = 0
    if hs == 12:
        w, h, planes, bpp = struct.unpack_from("<HHHH", d, 18)
        entry = 3
    else:
        w, h, planes, bpp = struct.unpack_from("<iiHH", d, 18)
        if hs >= 40:
            comp, size_img, _, _, clr_used = struct.unpack_from("<IIiiI", d, 30)
        entry = 4
    os2v2 = hs in (16, 64)
    if planes != 1:
        raise Reject("planes %d != 1" % planes)
    if w <= 0 or h == 0:
        raise Reject("bad dimensions %dx%d" % (w, h))
    if w * abs(h) > 1 << 28:
        raise Reject("unreasonable dimensions %dx%d" % (w, h))
    if bpp not in (1, 4, 8, 16, 24, 32):
        raise Reject("bit count %d not supported" % bpp)
    if comp in (1, 2) and not os2v2:
        need = 8 if comp == 1 else 4
        if bpp != need:
            raise Reject("%s with %d bpp (needs %d)" % (COMP[comp], bpp, need))
        if h < 0:
            raise Reject("%s bitmap declared top-down (height %d)" % (COMP[comp], h))
    elif comp not in (0, 3, 6) or os2v2 and comp != 0:
        raise Reject("compression %d (%s) not handled by this checker" % (comp, COMP.get(comp, "?")))
    if bpp <= 8:
        ncol = clr_used or (1 << bpp)
        if ncol > 1 << bpp:
            raise Reject("colour count %d exceeds 2^%d" % (ncol, bpp))
    else:
        ncol = clr_used
    masks = {3: 12, 6: 16}.get(comp, 0) if hs == 40 else 0
    want_off = 14 + hs + masks + ncol * entry
    if off != want_off:
        raise Reject("bfOffBits %d != 14+%d(header)+%d(masks)+%d(palette) = %d"
                     % (off, hs, masks, ncol * entry, want_off))
    if off > n:
        raise Reject("bfOffBits %d beyond end of file (%d)" % (off, n))
    data = n - off
    stride = ((w * bpp + 31) // 32) * 4
    if comp in (1, 2):
        if size_img != data:
            raise Reject("biSizeImage %d != %d bytes after bfOffBits" % (size_img, data))
    else:
        if size_img not in (0, stride * abs(h)):
            raise Reject("biSizeImage %d != stride %d * height %d" % (size_img, stride, abs(h)))
        if data < stride * abs(h):
            raise Reject("only %d pixel bytes, need %d" % (data, stride * abs(h)))
    return dict(w=w, h=h, bpp=bpp, comp=comp, ncol=ncol, off=off, data=data, hs=hs)


def walk_rle(d, off, w, h, rle4, allow_pad=False):
    """Structural check and decode of a BI_RLE8/BI_RLE4 stream.
    Returns (runs, literals, padded_rows, indices); indices are rows bottom-up, w bytes each.
    allow_pad tolerates pixels written past the width but inside the row's 32-bit padding
    (ImageMagick 6 encodes the padded scanline); they are dropped, and counted."""
    p, end, x, y, runs, lits = off, len(d), 0, 0, 0, 0
    pix = bytearray(w * h)
    limit = (((w * (4 if rle4 else 8) + 31) // 32) * 32) // (4 if rle4 else 8) if allow_pad else w
    padded = set()

    def put(n, values, what):
        nonlocal x
        if y >= h:
            raise Reject("%s after last row (offset %d)" % (what, p - 2))
        if x + n > limit:
            raise Reject("%s of %d at x=%d overflows row %d (width %d%s)"
                         % (what, n, x, y, w, ", padding %d" % limit if allow_pad else ""))
        if x + n > w:
            padded.add(y)
        keep = max(0, min(n, w - x))
        pix[y * w + x:y * w + x + keep] = values[:keep]
        x += n

    while True:
        if p + 2 > end:
            raise Reject("RLE stream ends without end-of-bitmap at row %d (offset %d)" % (y, p))
        a, b = d[p], d[p + 1]
        p += 2
        if a:                                   # encoded run of a pixels
            put(a, bytes((b >> 4, b & 15) * ((a + 1) // 2))[:a] if rle4 else bytes((b,)) * a, "run")
            runs += 1
        elif b == 0:                            # end of line
            if y >= h:
                raise Reject("end-of-line after last row (offset %d)" % (p - 2))
            if x < w:
                raise Reject("end-of-line at x=%d on row %d leaves %d pixels undefined" % (x, y, w - x))
            x, y = 0, y + 1
        elif b == 1:                            # end of bitmap
            if not (y == h and x == 0 or y == h - 1 and x >= w):
                raise Reject("end-of-bitmap at row %d x=%d: rest of image undefined" % (y, x))
            if p != end:
                raise Reject("%d bytes after end-of-bitmap" % (end - p))
            return runs, lits, len(padded), pix
        elif b == 2:
            raise Reject("delta escape at row %d x=%d (skipped pixels are undefined)" % (y, x))
        else:                                   # absolute mode, b pixels
            nbytes = (b + 1) // 2 if rle4 else b
            if p + nbytes > end:
                raise Reject("literal of %d pixels runs past end of data" % b)
            raw = d[p:p + nbytes]
            put(b, bytes(v for c in raw for v in (c >> 4, c & 15))[:b] if rle4 else raw, "literal")
            p += nbytes + (nbytes & 1)
            lits += 1


def diff_rgb(ra, rb, w, h):
    """None when equal, else a short description of the difference."""
    if ra == rb:
        return None
    try:
        import numpy as np
        da = np.frombuffer(ra, np.uint8).reshape(h, w, 3)
        db = np.frombuffer(rb, np.uint8).reshape(h, w, 3)
        bad = np.argwhere((da != db).any(axis=2))
        y, x = bad[0]
        return "%d of %d pixels differ (first at x=%d,y=%d from top)" % (len(bad), w * h, x, y)
    except ImportError:
        return "pixels differ"


def own_rgb(d, hd, pix):
    """RGB bytes, top-down, from the indices our walker decoded and the file's palette."""
    w, h, ncol = hd["w"], hd["h"], hd["ncol"]
    pal_at = 14 + hd["hs"]
    pal = [bytes((d[pal_at + 4 * i + 2], d[pal_at + 4 * i + 1], d[pal_at + 4 * i])) for i in range(ncol)]
    top = max(pix) if pix else 0
    if top >= ncol:
        raise Reject("pixel index %d beyond the %d-colour palette" % (top, ncol))
    rows = [pix[r * w:(r + 1) * w] for r in range(h - 1, -1, -1)]
    return b"".join(b"".join(pal[i] for i in row) for row in rows)


def main(argv):
    allow_pad = "--allow-pad" in argv[1:]
    args = [a for a in argv[1:] if a != "--allow-pad"]
    if len(args) != 2:
        sys.stderr.write(__doc__)
        return 2
    path, ref = args
    try:
        with open(path, "rb") as f:
            d = f.read()
    except OSError as e:
        print("REJECT %s: %s" % (path, e))
        return 1
    from PIL import Image, __version__ as pil_version
    try:
        r = Image.open(ref)
        r.load()
        ref_rgb, ref_size = r.convert("RGB").tobytes(), r.size
    except Exception as e:
        print("ERROR reference %s unreadable: %s" % (ref, e))
        return 2
    try:
        hd = parse(d)
        w, h = hd["w"], abs(hd["h"])
        extra, own = "", None
        if (w, h) != ref_size:
            print("MISMATCH %s: declared %dx%d but reference is %dx%d" % ((path, w, h) + ref_size))
            return 1
        if hd["comp"] in (1, 2):
            runs, lits, padded, pix = walk_rle(d, hd["off"], w, h, hd["comp"] == 2, allow_pad)
            extra = ", %d runs + %d literals" % (runs, lits)
            if padded:
                extra += ", %d rows write into the row padding (--allow-pad)" % padded
            own = diff_rgb(own_rgb(d, hd, pix), ref_rgb, w, h)
    except Reject as e:
        print("REJECT %s: %s" % (path, e))
        return 1
    try:
        a = Image.open(path)
        a.load()
        pil = diff_rgb(a.convert("RGB").tobytes(), ref_rgb, w, h) if a.size == ref_size else \
            "size %dx%d" % a.size
    except Exception as e:
        pil = "cannot decode: %s: %s" % (type(e).__name__, str(e).splitlines()[0] if str(e) else "")
    desc = "%s %dbpp %dx%d, %d colours, %d bytes (pixel data %d)%s" % (
        COMP[hd["comp"]], hd["bpp"], w, h, hd["ncol"], len(d), hd["data"], extra)
    ref_name = os.path.basename(ref)
    if own:
        print("MISMATCH %s: %s; stream decodes to pixels unlike %s: %s" % (path, desc, ref_name, own))
        return 1
    if pil and own is None and hd["comp"] in (1, 2):
        print("OK-PILLOW-DIFFERS %s: %s; stream matches %s, but Pillow %s: %s"
              % (path, desc, ref_name, pil_version, pil))
        return 3
    if pil:
        print("MISMATCH %s: %s; Pillow %s vs %s: %s" % (path, desc, pil_version, ref_name, pil))
        return 1
    print("OK %s: %s; pixels match %s (own RLE walk and Pillow %s)" % (path, desc, ref_name, pil_version)
          if own is None and hd["comp"] in (1, 2) else
          "OK %s: %s; pixels match %s (Pillow %s)" % (path, desc, ref_name, pil_version))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
