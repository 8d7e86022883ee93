// Transparency in the zoomed views: the picture over a mid-grey checkerboard. The shown bitmap
// has its transparent pels over the window's colour; a second read over black tells how much
// of each pel is the picture's own (out = black + (window - black) * board / 255 per channel),
// so the copy needs no alpha channel of its own. Made once per picture, at its first zoomed
// paint, and only for types that can hold transparency.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "image/image.h"
#include "shell/shell.h"
#include "window/window.h"

namespace vimora {

using hostrt::free;

namespace {

const uint8_t kBoardLight = 0x99, kBoardDark = 0x66;
const int kBoardSquare = 8;  // pels of the picture

struct Checkered {
  HBITMAP forImage = NULLHANDLE;  // the shown bitmap it was made for (or found opaque)
  HDC hdc = NULLHANDLE;
  HPS hps = NULLHANDLE;
  HBITMAP hbm = NULLHANDLE;
};
Checkered checkered;

BOOL MayBeTransparent(const std::string &name) {
  static const char *const types[] = {"png", "gif", "webp", "tga", "tif", "tiff", "ico", "cur",
                                      "jxl", "heic", "heif", "avif", "jp2", "j2k"};
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return FALSE;
  std::string ext = name.substr(dot + 1);
  for (const char *t : types)
    if (strcasecmp(ext.c_str(), t) == 0) return TRUE;
  return FALSE;
}

struct Read {
  GbmImageHeader header;
  GbmPaletteEntry palette[256];
  BYTE *pixels = NULL;
  ~Read() { free(pixels); }
};

VOID PelAt(const Read &r, const BYTE *row, int x, BYTE rgb[3]) {
  if (r.header.bpp == 24) {
    rgb[0] = row[3 * x + 2], rgb[1] = row[3 * x + 1], rgb[2] = row[3 * x];
    return;
  }
  int index;
  switch (r.header.bpp) {
    case 1: index = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
    case 4: index = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF; break;
    default: index = row[x]; break;
  }
  rgb[0] = r.palette[index].r, rgb[1] = r.palette[index].g, rgb[2] = r.palette[index].b;
}

VOID Release(VOID) {
  FreeImageResources(&checkered.hdc, &checkered.hps, &checkered.hbm);
  checkered.forImage = NULLHANDLE;
}

// The picture over the board as a 24-bit bitmap, or nothing when it has no transparent pel.
VOID Build(VOID) {
  std::string text = shownImageName;
  std::string name = text, options = viewer.readOptions;
  size_t comma = text.find(',');
  if (comma != std::string::npos) {
    name = text.substr(0, comma);
    options = text.substr(comma + 1);
  }
  if (!MayBeTransparent(name) || strcasestr(options.c_str(), "background") != NULL) return;
  Read *overWindow = new Read, *overBlack = new Read;
  std::string window = name + "," + options + " background=" WINDOW_COLOR_OPTION;
  std::string black = name + "," + options + " background=000000";
  BOOL read = ReadImageFile(window.c_str(), &overWindow->header, overWindow->palette,
                            &overWindow->pixels) == READ_OK &&
              ReadImageFile(black.c_str(), &overBlack->header, overBlack->palette,
                            &overBlack->pixels) == READ_OK;
  const int w = overWindow->header.w, h = overWindow->header.h;
  // The file may have changed since it was shown: only the same picture gets a board.
  if (!read || w != viewer.imageWidth || h != viewer.imageHeight || overBlack->header.w != w ||
      overBlack->header.h != h || overBlack->header.bpp != overWindow->header.bpp) {
    delete overWindow;
    delete overBlack;
    return;
  }
  const ULONG inStride = ImageStride(w, overWindow->header.bpp), outStride = ImageStride(w, 24);
  BYTE *out = ImageFitsMemory(outStride * (ULONG)h) ? (BYTE *)::calloc((size_t)outStride, (size_t)h) : NULL;
  BOOL transparent = FALSE;
  for (int y = 0; out != NULL && y < h; y++) {
    const BYTE *rw = overWindow->pixels + (size_t)inStride * y;
    const BYTE *rb = overBlack->pixels + (size_t)inStride * y;
    BYTE *o = out + (size_t)outStride * y;
    for (int x = 0; x < w; x++) {
      BYTE pw[3], pb[3];
      PelAt(*overWindow, rw, x, pw);
      PelAt(*overBlack, rb, x, pb);
      int board = ((x / kBoardSquare + y / kBoardSquare) & 1) ? kBoardLight : kBoardDark;
      for (int c = 0; c < 3; c++) {
        int seen = pw[c] - pb[c];  // 255 where the pel is wholly transparent, 0 where opaque
        if (seen != 0) transparent = TRUE;
        o[3 * x + 2 - c] = (BYTE)(pb[c] + (seen * board + 127) / 255);
      }
    }
  }
  delete overWindow;
  delete overBlack;
  if (out == NULL || !transparent) {
    ::free(out);
    return;
  }
  CreateTrueColorBitmap(w, h, out, &checkered.hdc, &checkered.hps, &checkered.hbm);
  ::free(out);
}

}  // namespace

VOID TrueColorHeader(BITMAPINFOHEADER2 *header, LONG w, LONG h) {
  memset(header, 0, sizeof *header);
  header->cbFix = sizeof *header;
  header->cx = (ULONG)w;
  header->cy = (ULONG)h;
  header->cPlanes = 1;
  header->cBitCount = 24;
}

BOOL CreateTrueColorBitmap(LONG w, LONG h, PBYTE bits, HDC *phdc, HPS *phps, HBITMAP *phbm) {
  BITMAPINFOHEADER2 header;
  TrueColorHeader(&header, w, h);
  *phdc = DevOpenDC(viewer.hab, OD_MEMORY, "*", 8, (PDEVOPENDATA)&viewer.memoryDcData,
                    viewer.hdcWindow);
  SIZEL page = {0, 0};
  *phps = GpiCreatePS(viewer.hab, *phdc, &page, PU_PELS | GPIA_ASSOC);
  *phbm = GpiCreateBitmap(*phps, &header, bits != NULL ? CBM_INIT : 0, bits,
                          bits != NULL ? (PBITMAPINFO2)&header : NULL);
  if (*phdc == NULLHANDLE || *phps == NULLHANDLE || *phbm == NULLHANDLE ||
      GpiSetBitmap(*phps, *phbm) == HBM_ERROR) {
    FreeImageResources(phdc, phps, phbm);
    return FALSE;
  }
  return TRUE;
}

HPS ZoomedSource(VOID) {
  if (checkered.forImage != viewer.hbmImage) {
    Release();
    checkered.forImage = viewer.hbmImage;
    Build();
  }
  return checkered.hps != NULLHANDLE ? checkered.hps : viewer.hpsImage;
}

VOID ReleaseZoomedSource(VOID) { Release(); }

}  // namespace vimora
