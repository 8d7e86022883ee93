#!/usr/bin/python3
"""Decodes images with Pillow for the codec tests, reduced as the codec library reduces them.

Reads lines "input<TAB>output" from stdin; writes each output as "w h\n" and then the pixels
as R,G,B bytes, rows top to bottom, or nothing when Pillow cannot decode the input.
Reductions: 16-bit samples keep their high byte; alpha is composited over black with
(c * a + 127) // 255, exactly as the library does.
"""
import sys

from PIL import Image


def rgb_bytes(im):
    if im.mode in ("I;16", "I;16B", "I;16L", "I"):
        # Pillow keeps 16-bit grey in a wide mode: take the high byte of each sample.
        px = [min(max(v, 0), 65535) >> 8 for v in im.getdata()]
        return bytes(v for p in px for v in (p, p, p))
    has_alpha = im.mode in ("RGBA", "LA", "PA", "La", "RGBa") or (im.mode in ("P", "L", "RGB") and "transparency" in im.info)
    if has_alpha:
        data = im.convert("RGBA").tobytes()
        out = bytearray(len(data) // 4 * 3)
        for i in range(len(data) // 4):
            a = data[4 * i + 3]
            for c in range(3):
                out[3 * i + c] = (data[4 * i + c] * a + 127) // 255
        return bytes(out)
    return im.convert("RGB").tobytes()


def main():
    for line in sys.stdin:
        line = line.rstrip("\n")
        if not line:
            continue
        src, dst = line.split("\t")
        try:
            with Image.open(src) as im:
                im.load()
                data = rgb_bytes(im)
                head = b"%d %d\n" % im.size
        except Exception:
            open(dst, "wb").close()
            continue
        with open(dst, "wb") as f:
            f.write(head)
            f.write(data)


if __name__ == "__main__":
    main()
