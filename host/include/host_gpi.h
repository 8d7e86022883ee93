/* The graphics interface: device contexts, presentation spaces, bitmaps, blits, colour tables,
   palettes and text. Coordinates are pels, origin lower left, right and top edges exclusive. */
#ifndef HOST_GPI_H
#define HOST_GPI_H

#include "host_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Results ---- */
#define GPI_ERROR 0L
#define GPI_OK 1L
#define GPI_ALTERROR (-1L)
#define DEV_ERROR 0L
#define DEV_OK 1L
#define HBM_ERROR ((HBITMAP)-1)
#define PAL_ERROR ((HPAL)-1)

/* Errors for WinGetLastError. */
#ifndef PMERR_INVALID_PARAMETER
#define PMERR_INVALID_PARAMETER 0x2001
#endif
#ifndef PMERR_INSUFFICIENT_MEMORY
#define PMERR_INSUFFICIENT_MEMORY 0x2002
#endif
#define PMERR_INVALID_HDC 0x2101
#define PMERR_INVALID_HPS 0x2102
#define PMERR_INVALID_HBITMAP 0x2103
#define PMERR_INVALID_HPAL 0x2104
#define PMERR_DC_IS_ASSOCIATED 0x2105
#define PMERR_BITMAP_IS_SELECTED 0x2106
#define PMERR_PALETTE_SELECTED 0x2107
#define PMERR_NOT_MEMORY_DC 0x2108
#define PMERR_INVALID_BITMAP_FORMAT 0x2109
#define PMERR_INVALID_ROP 0x210A
#define PMERR_NO_BITMAP_SELECTED 0x210B

/* ---- Device contexts ---- */
/* Open data: only the driver name is read ("MEMORY" or "DISPLAY"); the rest must be null. */
typedef struct _DEVOPENSTRUC {
  PCSZ pszLogAddress;
  PCSZ pszDriverName;
  PVOID pdriv;
  PCSZ pszDataType;
  PCSZ pszComment;
  PCSZ pszQueueProcParams;
  PCSZ pszQueueProcName;
  PCSZ pszSpoolerParams;
  PCSZ pszNetworkParams;
} DEVOPENSTRUC, *PDEVOPENSTRUC;
typedef PDEVOPENSTRUC PDEVOPENDATA;

#define OD_QUEUED 2L
#define OD_DIRECT 5L
#define OD_INFO 6L
#define OD_METAFILE 7L
#define OD_MEMORY 8L

/* DevQueryCaps indices */
#define CAPS_FAMILY 0L
#define CAPS_COLOR_PLANES 8L
#define CAPS_COLOR_BITCOUNT 9L    /* 24 on the true-colour display, 8 on the palette display */
#define CAPS_COLORS 10L           /* distinct colours shown at once */
#define CAPS_PHYS_COLORS 12L
#define CAPS_ADDITIONAL_GRAPHICS 15L
#define CAPS_COUNT 16L
/* bits of CAPS_ADDITIONAL_GRAPHICS */
#define CAPS_RASTER_BITBLT 0x0001L
#define CAPS_PALETTE_MANAGER 0x0100L

HDC DevOpenDC(HAB hab, LONG lType, PCSZ pszToken, LONG lCount, PDEVOPENDATA pdopData, HDC hdcComp);
/* Refused (DEV_ERROR) while a presentation space is associated with the device context. */
LONG DevCloseDC(HDC hdc);
BOOL DevQueryCaps(HDC hdc, LONG lStart, LONG lCount, PLONG alArray);
/* A device context that draws into the window (its surface at call time, clipped). */
HDC WinOpenWindowDC(HWND hwnd);

/* ---- Presentation spaces ---- */
#define PU_ARBITRARY 0x0004L
#define PU_PELS 0x0008L
#define GPIT_NORMAL 0x0000L
#define GPIT_MICRO 0x1000L
#define GPIA_NOASSOC 0x0000L
#define GPIA_ASSOC 0x4000L

HPS GpiCreatePS(HAB hab, HDC hdc, PSIZEL psizlSize, ULONG flOptions);
/* hdc NULLHANDLE disassociates; a device context serves one presentation space at a time. */
BOOL GpiAssociate(HPS hps, HDC hdc);
/* Deselects the bitmap and palette, disassociates and destroys. */
BOOL GpiDestroyPS(HPS hps);

/* ---- Bitmaps ---- */
/* Single-plane layout: rows bottom-up, each padded to a multiple of 4 bytes; 1, 4, 8 bits index
   a colour table, 24 bits are B, G, R. */
typedef struct _BITMAPINFOHEADER { /* cbFix 12 */
  ULONG cbFix;
  USHORT cx;
  USHORT cy;
  USHORT cPlanes;
  USHORT cBitCount;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER;

typedef struct _RGB {
  BYTE bBlue;
  BYTE bGreen;
  BYTE bRed;
} RGB, *PRGB;

typedef struct _BITMAPINFO { /* cbFix 12, followed by RGB entries */
  ULONG cbFix;
  USHORT cx;
  USHORT cy;
  USHORT cPlanes;
  USHORT cBitCount;
  RGB argbColor[1];
} BITMAPINFO, *PBITMAPINFO;

/* 64 bytes. A caller may pass a shorter cbFix (16 to 64, or 12 for BITMAPINFOHEADER): only the
   first cbFix bytes are read or written. */
typedef struct _BITMAPINFOHEADER2 {
  ULONG cbFix;
  ULONG cx;
  ULONG cy;
  USHORT cPlanes;
  USHORT cBitCount;
  ULONG ulCompression;   /* BCA_* */
  ULONG cbImage;         /* bytes of bits: the room given to, and the length from, a query */
  ULONG cxResolution;
  ULONG cyResolution;
  ULONG cclrUsed;
  ULONG cclrImportant;
  USHORT usUnits;
  USHORT usReserved;
  USHORT usRecording;
  USHORT usRendering;
  ULONG cSize1;
  ULONG cSize2;
  ULONG ulColorEncoding;
  ULONG ulIdentifier;
} BITMAPINFOHEADER2, *PBITMAPINFOHEADER2;

typedef struct _RGB2 {
  BYTE bBlue;
  BYTE bGreen;
  BYTE bRed;
  BYTE fcOptions;
} RGB2, *PRGB2;

/* The header followed by the colour table (cclrUsed entries, or 2^cBitCount when 0). */
typedef struct _BITMAPINFO2 {
  ULONG cbFix;
  ULONG cx;
  ULONG cy;
  USHORT cPlanes;
  USHORT cBitCount;
  ULONG ulCompression;
  ULONG cbImage;
  ULONG cxResolution;
  ULONG cyResolution;
  ULONG cclrUsed;
  ULONG cclrImportant;
  USHORT usUnits;
  USHORT usReserved;
  USHORT usRecording;
  USHORT usRendering;
  ULONG cSize1;
  ULONG cSize2;
  ULONG ulColorEncoding;
  ULONG ulIdentifier;
  RGB2 argbColor[1];
} BITMAPINFO2, *PBITMAPINFO2;

/* The BMP file header (14 bytes on disk, packed there; this record is not packed). */
typedef struct _BITMAPFILEHEADER2 {
  USHORT usType;
  ULONG cbSize;
  SHORT xHotspot;
  SHORT yHotspot;
  ULONG offBits;
  BITMAPINFOHEADER2 bmp2;
} BITMAPFILEHEADER2, *PBITMAPFILEHEADER2;

#define BCA_UNCOMP 0L
#define BCA_RLE8 1L
#define BCA_RLE4 2L
#define CBM_INIT 0x0004L

/* pbmpNew: a BITMAPINFOHEADER (cbFix 12) or a BITMAPINFOHEADER2 (cbFix 16 to 64); 1, 4, 8 or
   24 bits in one plane. pbmiInfoTable, when given, supplies the colour table (and, with
   CBM_INIT, the format of pbInitData; with cbFix 12 its entries are 3-byte RGB). An indexed bitmap
   created without a colour table takes the colours of the first indexed bitmap blitted into it. */
HBITMAP GpiCreateBitmap(HPS hps, PBITMAPINFOHEADER2 pbmpNew, ULONG flOptions, PBYTE pbInitData,
                        PBITMAPINFO2 pbmiInfoTable);
/* Returns the previously selected bitmap (NULLHANDLE for none), or HBM_ERROR. A bitmap is
   selected in at most one presentation space, which must be associated with a memory DC. */
HBITMAP GpiSetBitmap(HPS hps, HBITMAP hbm);
/* Refused while the bitmap is selected. */
BOOL GpiDeleteBitmap(HBITMAP hbm);
BOOL GpiQueryBitmapParameters(HBITMAP hbm, PBITMAPINFOHEADER pbmpData);
/* Fills the first cbFix bytes (cbFix as set by the caller). */
BOOL GpiQueryBitmapInfoHeader(HBITMAP hbm, PBITMAPINFOHEADER2 pbmpData);
/* Reads lScans rows from lScanStart of the bitmap selected in hps, in the format that
   pbmiInfoTable asks (cBitCount the bitmap's own or 24; ulCompression BCA_UNCOMP, or BCA_RLE8 /
   BCA_RLE4 for 8- / 4-bit bitmaps), and fills the colour table after the header. Returns the
   rows delivered, or GPI_ALTERROR. With RLE, cbImage is the room in pbBuffer on entry and the
   encoded length on return; when the room is too small the call fails with cbImage set to the
   room needed. */
LONG GpiQueryBitmapBits(HPS hps, LONG lScanStart, LONG lScans, PBYTE pbBuffer, PBITMAPINFO2 pbmiInfoTable);
/* Writes rows into the selected bitmap in the format pbmiInfoTable describes (uncompressed). */
LONG GpiSetBitmapBits(HPS hps, LONG lScanStart, LONG lScans, PBYTE pbBuffer, PBITMAPINFO2 pbmiInfoTable);

/* ---- Blits ---- */
#define ROP_SRCCOPY 0x00CCL
#define ROP_NOTSRCCOPY 0x0033L
#define ROP_ZERO 0x0000L
#define ROP_ONE 0x00FFL
#define BBO_OR 0L
#define BBO_AND 1L
#define BBO_IGNORE 2L
/* With any of the above: a stretch picks the nearest pel also onto a true-colour target, where
   it is otherwise filtered (enlarged pels stay sharp squares). */
#define BBO_NOFILTER 0x0100L

/* lCount 3: target lower-left, target upper-right, source lower-left (same size);
   lCount 4: plus source upper-right: nearest-neighbour stretch or compression. Upper-right points
   are exclusive. Returns GPI_OK, GPI_ERROR on failure. */
LONG GpiBitBlt(HPS hpsTarget, HPS hpsSource, LONG lCount, PPOINTL aptlPoints, LONG lRop, ULONG flOptions);

/* ---- Colour ---- */
/* Default logical colour table indices; negative values are colours in every mode. */
#define CLR_FALSE (-5L)
#define CLR_TRUE (-4L)
#define CLR_DEFAULT (-3L)
#define CLR_WHITE (-2L)
#define CLR_BLACK (-1L)
#define CLR_BACKGROUND 0L   /* the system window colour */
#define CLR_BLUE 1L
#define CLR_RED 2L
#define CLR_PINK 3L
#define CLR_GREEN 4L
#define CLR_CYAN 5L
#define CLR_YELLOW 6L
#define CLR_NEUTRAL 7L      /* black */
#define CLR_DARKGRAY 8L
#define CLR_DARKBLUE 9L
#define CLR_DARKRED 10L
#define CLR_DARKPINK 11L
#define CLR_DARKGREEN 12L
#define CLR_DARKCYAN 13L
#define CLR_BROWN 14L
#define CLR_PALEGRAY 15L

#define LCOL_RESET 0x0001L
#define LCOL_PURECOLOR 0x0004L
#define LCOLF_DEFAULT 0L
#define LCOLF_INDRGB 1L     /* table of (index, RGB) pairs */
#define LCOLF_CONSECRGB 2L  /* consecutive RGB values from lStart */
#define LCOLF_RGB 3L        /* colours are 0x00RRGGBB values */

#define BM_DEFAULT 0L
#define BM_OR 1L
#define BM_OVERPAINT 2L
#define BM_LEAVEALONE 5L

/* Resets to, or loads entries into, the presentation space's logical colour table, or with
   LCOLF_RGB makes its colours RGB values. */
BOOL GpiCreateLogColorTable(HPS hps, ULONG flOptions, LONG lFormat, LONG lStart, LONG lCount, PLONG alTable);
BOOL GpiSetColor(HPS hps, LONG lColor);
LONG GpiQueryColor(HPS hps);
BOOL GpiSetBackColor(HPS hps, LONG lColor);
LONG GpiQueryBackColor(HPS hps);
BOOL GpiSetBackMix(HPS hps, LONG lMixMode); /* BM_OVERPAINT, BM_LEAVEALONE (BM_DEFAULT) */
LONG GpiQueryBackMix(HPS hps);
/* Fills in the presentation space's colour lColor (index, or RGB in RGB mode). */
BOOL WinFillRect(HPS hps, PRECTL prcl, LONG lColor);

/* ---- Palettes ---- */
/* aulTable: ulCount values 0x00RRGGBB (LCOLF_CONSECRGB). */
HPAL GpiCreatePalette(HAB hab, ULONG flOptions, ULONG ulFormat, ULONG ulCount, PULONG aulTable);
/* Returns the previous palette (NULLHANDLE: the default) or PAL_ERROR. A palette may be selected
   in several presentation spaces; while one is, the indices of that space read the palette. */
HPAL GpiSelectPalette(HPS hps, HPAL hpal);
/* Refused (FALSE) while the palette is selected in any presentation space. */
BOOL GpiDeletePalette(HPAL hpal);
/* Maps the palette selected in hps (the default one when none) into the display's physical
   palette. Returns the number of physical colours changed (0 on the true-colour display), or
   GPI_ALTERROR; *pcclr receives the number of entries realised. */
LONG WinRealizePalette(HWND hwnd, HPS hps, PULONG pcclr);

/* ---- Text ---- */
typedef struct _FONTMETRICS {
  CHAR szFamilyname[32];
  CHAR szFacename[32];
  LONG lEmHeight;
  LONG lXHeight;
  LONG lMaxAscender;
  LONG lMaxDescender;
  LONG lLowerCaseAscent;
  LONG lLowerCaseDescent;
  LONG lInternalLeading;
  LONG lExternalLeading;
  LONG lAveCharWidth;
  LONG lMaxCharInc;
  LONG lEmInc;
  LONG lMaxBaselineExt;  /* baseline-to-baseline distance */
  SHORT sNominalPointSize;
  SHORT sXDeviceRes;
  SHORT sYDeviceRes;
  SHORT sFirstChar;
  SHORT sLastChar;
  SHORT sDefaultChar;
  SHORT sUnderscorePosition;
  SHORT sUnderscoreSize;
} FONTMETRICS, *PFONTMETRICS;

/* Moves the current position. */
BOOL GpiMove(HPS hps, PPOINTL pptlPoint);
BOOL GpiQueryCurrentPosition(HPS hps, PPOINTL pptlPoint);
/* Draws lCount bytes (UTF-8 where valid, else code page 437) with the baseline starting at the
   point, in the foreground colour; with BM_OVERPAINT the character boxes are first filled with
   the background colour. The current position moves to the end of the text. */
LONG GpiCharStringAt(HPS hps, PPOINTL pptlPoint, LONG lCount, PCSZ pchString);
LONG GpiCharString(HPS hps, LONG lCount, PCSZ pchString);
BOOL GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, PFONTMETRICS pfmMetrics);

#ifdef __cplusplus
}
#endif

#endif
