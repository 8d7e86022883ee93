#!/usr/bin/python3
"""A HEIC laid out as phones write them: a grid of 512 x 512 tiles, each its own HEVC image
coded by heif-enc (x265), the grid item cropping them to the picture's size.
    bench/make-heic-grid.py SOURCE.png OUT.heic [QUALITY] [heif-enc options...]"""
import os, struct, subprocess, sys, tempfile
from PIL import Image

Image.MAX_IMAGE_PIXELS = None
src, out = sys.argv[1], sys.argv[2]
quality = sys.argv[3] if len(sys.argv) > 3 else "80"
extra = sys.argv[4:]
T = 512

def boxes(b, start=0, end=None):
    end = len(b) if end is None else end
    i = start
    while i + 8 <= end:
        size, typ = struct.unpack(">I4s", b[i:i + 8])
        hdr = 8
        if size == 1:
            size = struct.unpack(">Q", b[i + 8:i + 16])[0]; hdr = 16
        elif size == 0:
            size = end - i
        yield typ.decode(), i, i + hdr, i + size
        i += size

# The HEVC configuration and the coded data of a one-image file heif-enc wrote.
def tile_parts(path):
    b = open(path, "rb").read()
    top = {t: (s, h, e) for t, s, h, e in boxes(b)}
    s, h, e = top["meta"]
    meta = {t: (s2, h2, e2) for t, s2, h2, e2 in boxes(b, h + 4, e)}
    ps, ph, pe = meta["iprp"]
    ipco = next((x for x in boxes(b, ph, pe) if x[0] == "ipco"))
    hvcc = next((b[s2:e2] for t, s2, h2, e2 in boxes(b, ipco[2], ipco[3]) if t == "hvcC"))
    ls, lh, le = meta["iloc"]
    v = b[lh]
    p = lh + 4
    sizes = b[p]; p += 1
    off_size, len_size = sizes >> 4, sizes & 15
    bi = b[p]; p += 1
    base_size, idx_size = bi >> 4, (bi & 15) if v in (1, 2) else 0
    count = struct.unpack(">H", b[p:p + 2])[0]; p += 2
    def rd(n):
        nonlocal p
        val = int.from_bytes(b[p:p + n], "big") if n else 0
        p += n
        return val
    data = b""
    for _ in range(count):
        item = rd(2)
        if v in (1, 2): rd(2)
        rd(2)
        base = rd(base_size)
        ext = rd(2)
        for _ in range(ext):
            if idx_size: rd(idx_size)
            o = rd(off_size); n = rd(len_size)
            data += b[base + o:base + o + n]
    return hvcc, data

def box(t, payload): return struct.pack(">I4s", 8 + len(payload), t.encode()) + payload
def full(t, v, f, payload): return box(t, struct.pack(">I", (v << 24) | f) + payload)

im = Image.open(src).convert("RGB")
W, H = im.size
cols, rows = (W + T - 1) // T, (H + T - 1) // T
padded = Image.new("RGB", (cols * T, rows * T))
padded.paste(im, (0, 0))
# The last column and row repeated past the picture, as encoders pad.
if cols * T > W: padded.paste(im.crop((W - 1, 0, W, H)).resize((cols * T - W, H)), (W, 0))
if rows * T > H: padded.paste(padded.crop((0, H - 1, cols * T, H)).resize((cols * T, rows * T - H)), (0, H))
tiles = []
with tempfile.TemporaryDirectory() as tmp:
    for r in range(rows):
        for c in range(cols):
            tp = os.path.join(tmp, f"t{r}_{c}.png"); th = os.path.join(tmp, f"t{r}_{c}.heic")
            padded.crop((c * T, r * T, c * T + T, r * T + T)).save(tp)
            subprocess.run(["heif-enc", "-q", quality, *extra, tp, "-o", th], check=True, stdout=subprocess.DEVNULL)
            tiles.append(tile_parts(th))
n = len(tiles)
grid_id = n + 1
ids = list(range(1, n + 1))
infe = b"".join(full("infe", 2, 1, struct.pack(">HH", i, 0) + b"hvc1" + b"\0") for i in ids)
infe += full("infe", 2, 0, struct.pack(">HH", grid_id, 0) + b"grid" + b"\0")
iinf = full("iinf", 0, 0, struct.pack(">H", n + 1) + infe)
dimg = struct.pack(">HH", grid_id, n) + b"".join(struct.pack(">H", i) for i in ids)
iref = full("iref", 0, 0, box("dimg", dimg))
props = [box("hvcC", t[0][8:]) for t in tiles]
props.append(full("ispe", 0, 0, struct.pack(">II", T, T)))
props.append(full("ispe", 0, 0, struct.pack(">II", W, H)))
ipco = box("ipco", b"".join(props))
tile_ispe, grid_ispe = n + 1, n + 2
entries = b""
for k, i in enumerate(ids):
    entries += struct.pack(">HB", i, 2) + struct.pack(">HH", 0x8000 | (k + 1), tile_ispe)
entries += struct.pack(">HB", grid_id, 1) + struct.pack(">H", grid_ispe)
ipma = full("ipma", 0, 1, struct.pack(">I", n + 1) + entries)
iprp = box("iprp", ipco + ipma)
griddesc = struct.pack(">BBBBHH", 0, 0, rows - 1, cols - 1, W, H)
idat = box("idat", griddesc)
hdlr = full("hdlr", 0, 0, b"\0\0\0\0pict" + b"\0" * 12 + b"\0")
pitm = full("pitm", 0, 0, struct.pack(">H", grid_id))
ftyp = box("ftyp", b"heic" + struct.pack(">I", 0) + b"mif1heic")

def build(mdat_start):
    items = b""
    off = mdat_start + 8
    for i, t in zip(ids, tiles):
        items += struct.pack(">HHHH", i, 0, 0, 1) + struct.pack(">II", off, len(t[1]))
        off += len(t[1])
    items += struct.pack(">HHHH", grid_id, 1, 0, 1) + struct.pack(">II", 0, len(griddesc))
    iloc = full("iloc", 1, 0, bytes([0x44, 0x00]) + struct.pack(">H", n + 1) + items)
    return full("meta", 0, 0, hdlr + pitm + iloc + iinf + iref + iprp + idat)
meta = build(0)
meta = build(len(ftyp) + len(meta))
mdat = box("mdat", b"".join(t[1] for t in tiles))
open(out, "wb").write(ftyp + meta + mdat)
print(f"{out}: {cols}x{rows} tiles of {T}, {W}x{H}")
