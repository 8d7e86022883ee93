/* Resources: plain data the program links in, found by the host through one table.
   There is no resource compiler: the program defines a table,

     const RESOURCETABLE table = {count, entries};

   and registers it at start with HostRegisterResources(&table), before its first window; every
   resource call with module NULLHANDLE looks there. Each entry names a type, an
   identifier and a block of data whose layout follows from the type (below); `cb` is the size of
   that block in bytes (sizeof the array or record), which the host checks before it reads. */
#ifndef HOST_RES_H
#define HOST_RES_H

#include "host_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Resource types. */
#define RT_POINTER 1    /* a pointer or icon in the 1-bit icon format (ICONRESOURCE for 64 x 64) */
#define RT_BITMAP 2
#define RT_MENU 3       /* array of MENUTEMPLATEITEM */
#define RT_DIALOG 5     /* one DLGTEMPLATE */
#define RT_STRING 6     /* array of 16 PCSZ: strings 16 * (id - 1) to 16 * id - 1 */
#define RT_ACCELTABLE 8 /* array of ACCEL */
#define RT_MESSAGE 12   /* array of 16 PCSZ: bundle id holds messages 16 * (id - 1) to 16 * id - 1 */

typedef struct _RESOURCE {
  ULONG type;        /* RT_* */
  ULONG id;          /* resource identifier; for RT_MESSAGE and RT_STRING the bundle number */
  const void *data;
  ULONG cb;          /* bytes at data */
} RESOURCE, *PRESOURCE;

typedef struct _RESOURCETABLE {
  ULONG count;
  const RESOURCE *resources;
} RESOURCETABLE, *PRESOURCETABLE;

/* Makes table the one resource calls with module NULLHANDLE look in (it is not copied and must
   stay; NULL for none). Until a program registers one, no resource is found. */
VOID HostRegisterResources(const RESOURCETABLE *table);

/* ---- Menus (RT_MENU) ------------------------------------------------------------------------
   One flat array in display order. A level-0 item belongs to the menu bar (or to the top of a
   pop-up menu); an item of level n + 1 belongs to the pull-down of the nearest item before it of
   level n that has MIS_SUBMENU. Styles (MIS_*) and attributes (MIA_*) are in host_ctl.h; a style
   with none of the type bits (MIS_TEXT, MIS_BITMAP, MIS_SEPARATOR) is a text item. "~" marks the
   mnemonic, "\t" starts the key text shown at the right. */
typedef struct _MENUTEMPLATEITEM {
  USHORT level;
  USHORT style;
  USHORT attribute;
  USHORT id;
  PCSZ text;         /* NULL for separators */
} MENUTEMPLATEITEM, *PMENUTEMPLATEITEM;

/* ---- Accelerator tables (RT_ACCELTABLE) --------------------------------------------------------
   Array of ACCEL in priority order. fs: AF_* (host_ctl.h); key: the character (AF_CHAR, letters
   as typed, matched ignoring case) or the VK_* code (AF_VIRTUALKEY); cmd: the command sent as
   WM_COMMAND (WM_SYSCOMMAND with AF_SYSCOMMAND, WM_HELP with AF_HELP). */
typedef struct _ACCEL {
  USHORT fs;
  USHORT key;
  USHORT cmd;
} ACCEL, *PACCEL;

/* ---- Dialog templates (RT_DIALOG) --------------------------------------------------------------
   Dialog units: x units are a quarter of the UI font's average character width, y units an
   eighth of its line height. Origin lower left; the dialog's position is relative to the lower
   left corner of its owner window (the desktop when there is none); a child's position is
   relative to the dialog's lower left corner inside its border. The host keeps the whole dialog
   on the screen. */
typedef struct _DLGITEMTEMPLATE {
  PCSZ className;    /* WC_STATIC or WC_BUTTON (host_ctl.h), or a registered class name */
  PCSZ text;         /* SS_ICON: "#256" names the RT_POINTER resource 256 of the same module */
  ULONG style;       /* WS_* | SS_* | DT_* | BS_* */
  SHORT x, y, cx, cy;
  USHORT id;
} DLGITEMTEMPLATE, *PDLGITEMTEMPLATE;

typedef struct _DLGTEMPLATE {
  PCSZ title;        /* NULL or "" for none */
  ULONG style;       /* frame style: WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS | FS_DLGBORDER ... */
  ULONG flCreate;    /* frame creation flags: FCF_BORDER, FCF_DLGBORDER, FCF_TITLEBAR, FCF_SYSMENU */
  SHORT x, y, cx, cy;
  USHORT id;
  ULONG count;       /* children at items, created in this order */
  const DLGITEMTEMPLATE *items;
} DLGTEMPLATE, *PDLGTEMPLATE;

/* ---- Pointers and icons (RT_POINTER) ---------------------------------------------------------
   The platform's 1-bit icon format, little-endian and packed: a 14-byte file header (type
   BFT_ICON), a 12-byte information header (width, twice the height: the two masks, 1 plane,
   1 bit per pel), a two-entry colour table of 3-byte (blue, green, red) entries, then the AND
   mask and the XOR mask, each `height` rows bottom-up, rows padded to 4 bytes, stacked as one
   bitmap. Per pel: AND 0 draws the colour of the XOR bit; AND 1 with XOR 0 is transparent; AND 1
   with XOR 1 inverts the screen (drawn as black). 64 x 64: 14 + 12 + 6 + 2 * 512 = 1056 bytes. */
#define BFT_ICON 0x4349     /* "IC" */
#define BFT_POINTER 0x5450  /* "PT" */

#pragma pack(push, 1)
typedef struct _ICONFILEHEADER {
  USHORT usType;     /* BFT_ICON or BFT_POINTER */
  ULONG cbSize;      /* size of the whole resource */
  SHORT xHotspot;
  SHORT yHotspot;
  ULONG offBits;     /* offset of the masks from the start: 32 */
} ICONFILEHEADER;

typedef struct _ICONINFOHEADER {
  ULONG cbFix;       /* 12 */
  USHORT cx;         /* width in pels */
  USHORT cy;         /* 2 * height: AND and XOR masks */
  USHORT cPlanes;    /* 1 */
  USHORT cBitCount;  /* 1 */
} ICONINFOHEADER;

typedef struct _ICONRGB {
  BYTE bBlue;
  BYTE bGreen;
  BYTE bRed;
} ICONRGB;

/* A 64 x 64 icon as one record; the program may also give the bytes directly. */
typedef struct _ICONRESOURCE {
  ICONFILEHEADER file;
  ICONINFOHEADER info;
  ICONRGB colors[2];
  BYTE andMask[64 * 64 / 8];
  BYTE xorMask[64 * 64 / 8];
} ICONRESOURCE;
#pragma pack(pop)

#ifdef __cplusplus
}
static_assert(sizeof(ICONFILEHEADER) == 14, "icon file header is 14 bytes");
static_assert(sizeof(ICONINFOHEADER) == 12, "icon information header is 12 bytes");
static_assert(sizeof(ICONRESOURCE) == 1056, "a 64 x 64 icon is 1056 bytes");
#endif

#endif
