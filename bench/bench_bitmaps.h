// Bitmaps for the benchmark programs: the row size every bitmap here uses, and a memory
// presentation space holding one bitmap, made through the graphics interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host.h"

// Bytes in a row of w pels at this many bits, padded to 4 bytes.
inline size_t Stride(int bits, int w) { return ((size_t(bits) * size_t(w) + 31) / 32) * 4; }

// A memory device context and presentation space with a w x h bitmap selected; colors
// (0x00RRGGBB) fill its colour table, pels (bottom-up rows) its bits when given.
struct MemorySpace {
  HDC hdc = NULLHANDLE;
  HPS hps = NULLHANDLE;
  HBITMAP hbm = NULLHANDLE;
  MemorySpace(int w, int h, int bits, const std::vector<uint32_t> &colors, const uint8_t *pels) {
    DEVOPENSTRUC dop{};
    dop.pszDriverName = "MEMORY";
    hdc = DevOpenDC(NULLHANDLE, OD_MEMORY, "*", 8, &dop, NULLHANDLE);
    SIZEL page{0, 0};
    hps = GpiCreatePS(NULLHANDLE, hdc, &page, PU_PELS | GPIA_ASSOC);
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER2) + 256 * 4, 0);
    auto *bi = reinterpret_cast<BITMAPINFO2 *>(info.data());
    bi->cbFix = sizeof(BITMAPINFOHEADER2);
    bi->cx = ULONG(w);
    bi->cy = ULONG(h);
    bi->cPlanes = 1;
    bi->cBitCount = USHORT(bits);
    for (size_t i = 0; i < colors.size() && i < 256; ++i) {
      bi->argbColor[i].bRed = uint8_t(colors[i] >> 16);
      bi->argbColor[i].bGreen = uint8_t(colors[i] >> 8);
      bi->argbColor[i].bBlue = uint8_t(colors[i]);
    }
    hbm = GpiCreateBitmap(hps, reinterpret_cast<PBITMAPINFOHEADER2>(bi), pels ? CBM_INIT : 0,
                          const_cast<uint8_t *>(pels), bi);
    GpiSetBitmap(hps, hbm);
  }
  MemorySpace(const MemorySpace &) = delete;
  MemorySpace &operator=(const MemorySpace &) = delete;
  ~MemorySpace() {
    GpiSetBitmap(hps, NULLHANDLE);
    GpiDeleteBitmap(hbm);
    GpiAssociate(hps, NULLHANDLE);
    GpiDestroyPS(hps);
    DevCloseDC(hdc);
  }
};
