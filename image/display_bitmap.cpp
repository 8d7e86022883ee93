// The shown image: a full-size bitmap in a memory presentation space, with its own palette.
#include <stdlib.h>
#include <string.h>

#include "image/image.h"
#include "shell/shell.h"

namespace vimora {

using hostrt::calloc;
using hostrt::free;

// Turns a picture file into a bitmap selected into a memory presentation space, and releases such
// a set again. LoadImage reads and checks the file before it touches the image on show, then moves
// the palettes over, frees the old set through FreeImageResources and builds the new one in the
// same handles. Size, colours and palette go into the shared viewer record. The two name buffers
// belong to viewer.hbmImage alone: they are set once its load succeeds and emptied when it is
// freed.
ULONG imageForegroundColor = 0x00FFFFFF;
char shownImageName[MAX_LOAD_TEXT + 1] = "";
char savedImageName[MAX_LOAD_TEXT + 1] = "";

namespace {

/* A bitmap description with room for a full 256-entry colour table. */
struct BitmapDescription {
  // The colour table must follow the header directly: GpiCreateBitmap gets this struct as a
  // BITMAPINFO2 and looks for the colours right after cbFix bytes.
  BITMAPINFOHEADER2 header;
  RGB2 colors[256];
};

VOID SetPointer(LONG id) {
  WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, id, FALSE));
}

// Packs as 0x00RRGGBB and drops fcOptions: red 0x12, green 0x34 and blue 0x56 give 0x00123456.
ULONG RgbOf(const RGB2 &color) {
  return ((ULONG)color.bRed << 16) | ((ULONG)color.bGreen << 8) | color.bBlue;
}

/* Makes the loaded file's drive and directory current. */
VOID ChangeToFileDirectory(const char *fileText) {
  if (fileText[0] != '\0' && fileText[1] == ':') {
    char letter = fileText[0];
    if (letter >= 'a' && letter <= 'z') letter = (char)(letter - 'a' + 'A');
    // Drives count from 1, so 'c' becomes 'C' and then 3. The drive goes first because
    // DosSetCurrentDir, given a path without a drive letter, acts on the default drive.
    if (letter >= 'A' && letter <= 'Z') DosSetDefaultDisk((ULONG)(letter - 'A' + 1));
    fileText += 2;
  }
  char directory[MAX_LOAD_TEXT + 1];
  // LoadImage refuses longer texts, so the copy always fits and is never cut.
  strncpy(directory, fileText, sizeof directory - 1);
  directory[sizeof directory - 1] = '\0';
  char *slash = strrchr(directory, '\\');
  if (slash == NULL) return;
  *slash = '\0';
  if (directory[0] != '\0') DosSetCurrentDir(directory);
}

struct LoadBuffers {
  GbmImageHeader header;
  GbmPaletteEntry palette[256];
  BitmapDescription description;
};

}  // namespace

VOID NoteImageSaved(const char *name) {
  strncpy(savedImageName, name, MAX_LOAD_TEXT);
  savedImageName[MAX_LOAD_TEXT] = '\0';
}

VOID FreeImageResources(HDC *phdc, HPS *phps, HBITMAP *phbm) {
  if (phbm == &viewer.hbmImage) {
    shownImageName[0] = '\0';
    savedImageName[0] = '\0';
  }
  if (phbm != NULL) {
    // A bitmap still selected in a presentation space cannot be deleted, so it is taken out first.
    if (phps != NULL && *phps != NULLHANDLE) GpiSetBitmap(*phps, NULLHANDLE);
    if (*phbm != NULLHANDLE) GpiDeleteBitmap(*phbm);
    if (phps != NULL && *phps != NULLHANDLE) {
      GpiAssociate(*phps, NULLHANDLE);
      GpiDestroyPS(*phps);
      *phps = NULLHANDLE;
    }
    *phbm = NULLHANDLE;
  } else if (phps != NULL && *phps != NULLHANDLE) {
    // With no phbm the bitmap stays the caller's: it is deselected but not deleted.
    GpiSetBitmap(*phps, NULLHANDLE);
    GpiAssociate(*phps, NULLHANDLE);
    GpiDestroyPS(*phps);
    *phps = NULLHANDLE;
  }
  // Comes last, since the presentation space has to be detached from the device context before
  // that is closed.
  if (phdc != NULL && *phdc != NULLHANDLE) {
    DevCloseDC(*phdc);
    *phdc = NULLHANDLE;
  }
}

ULONG LoadImage(char *fileText, HAB *phab, HDC *phdc, HPS *phps, HBITMAP *phbm, BOOL showWait) {
  if (showWait) SetPointer(SPTR_WAIT);
  TrimBlanks(fileText);

  // The codec header and the bitmap description are large for a worker's small stack.
  LoadBuffers *buffers = (LoadBuffers *)calloc(1, sizeof(LoadBuffers));
  GbmPaletteEntry *palette = buffers != NULL ? buffers->palette : NULL;
  BYTE *pixels = NULL;
  const char *text = NULL;  // a clearer text than the identifier's, where there is one
  int code;
  if (strlen(fileText) > MAX_LOAD_TEXT) {
    // The drive and directory of such a name would not fit; refuse rather than cut it.
    code = READ_CANNOT_OPEN;
    text = "File name too long to open (more than 255 characters)!";
  } else if (buffers == NULL) {
    code = READ_NO_MEMORY;
  } else {
    code = ReadImageFile(fileText, &buffers->header, palette, &pixels);
    if (code == READ_TOO_WIDE) text = "Image rows too wide to display (more than 65532 bytes)!";
    if (code == READ_NO_ROOM) text = "Image too large for the memory available!";
  }
  // The table turns a code into a message number: READ_CANNOT_OPEN (4) gives 1, READ_NO_MEMORY (1)
  // gives 4. Zero comes only from READ_OK, so in the branch below buffers and pixels are both set.
  ULONG id = loadErrorMessages[code];

  if (id == 0) {
    const GbmImageHeader &header = buffers->header;
    BitmapDescription &description = buffers->description;
    description.header.cbFix = sizeof(BITMAPINFOHEADER2);
    description.header.cx = (ULONG)header.w;
    description.header.cy = (ULONG)header.h;
    description.header.cPlanes = 1;
    description.header.cBitCount = (USHORT)header.bpp;
    ULONG colorCount = header.bpp <= 8 ? 1u << header.bpp : 0;
    for (ULONG i = 0; i < colorCount; i++) {
      description.colors[i].bRed = palette[i].r;
      description.colors[i].bGreen = palette[i].g;
      description.colors[i].bBlue = palette[i].b;
      description.colors[i].fcOptions = 0;
    }
    viewer.backgroundColor = colorCount != 0 ? RgbOf(description.colors[0]) : 0;
    viewer.monochromeImage = header.bpp == 1;
    imageForegroundColor = colorCount >= 2 ? RgbOf(description.colors[1]) : 0x00FFFFFF;

    HPAL hpalNew = NULLHANDLE;
    if (viewer.devicePalette && colorCount != 0)
      hpalNew = GpiCreatePalette(viewer.hab, 0, LCOLF_CONSECRGB, colorCount,
                                 (PULONG)description.colors);
    // A palette cannot be deleted while it is selected, so all three presentation spaces let go of
    // the old one before GpiDeletePalette.
    GpiSelectPalette(viewer.hpsScaled, hpalNew);
    if (viewer.hpalImage != NULLHANDLE) {
      GpiSelectPalette(*phps, NULLHANDLE);
      GpiSelectPalette(viewer.hpsWindow, NULLHANDLE);
      GpiDeletePalette(viewer.hpalImage);
      viewer.hpalImage = NULLHANDLE;
    }
    viewer.hpalImage = hpalNew;

    // The old image is given up only now: a file that could not be read has left it on show.
    FreeImageResources(phdc, phps, phbm);
    *phdc = DevOpenDC(*phab, OD_MEMORY, "*", 8, (PDEVOPENDATA)&viewer.memoryDcData,
                      viewer.hdcWindow);
    SIZEL page = {0, 0};
    *phps = GpiCreatePS(*phab, *phdc, &page, PU_PELS | GPIA_ASSOC);
    if (hpalNew != NULLHANDLE) GpiSelectPalette(*phps, hpalNew);
    *phbm = GpiCreateBitmap(*phps, &description.header, CBM_INIT, pixels,
                            (PBITMAPINFO2)&description);

    if (*phdc != NULLHANDLE && *phps != NULLHANDLE && *phbm != NULLHANDLE) {
      GpiSetBitmap(*phps, *phbm);
      BITMAPINFOHEADER2 created;
      memset(&created, 0, sizeof created);
      created.cbFix = sizeof created;
      GpiQueryBitmapInfoHeader(*phbm, &created);
      // Taken from the created bitmap and not from the file header, as the device may have chosen
      // another format.
      viewer.imageBitCount = created.cBitCount;
      viewer.imageWidth = (LONG)created.cx;
      viewer.imageHeight = (LONG)created.cy;
    } else {
      id = 3;
      FreeImageResources(phdc, phps, phbm);
    }
    GpiSelectPalette(viewer.hpsWindow, viewer.usePalette ? hpalNew : NULLHANDLE);
    viewer.paletteDirty = TRUE;
    free(pixels);
  }
  free(buffers);

  if (showWait) SetPointer(SPTR_ARROW);
  if (id != 0) {
    ShowError(id, text);
    return id;
  }
  if (phbm == &viewer.hbmImage) {
    strcpy(shownImageName, fileText);  // at most MAX_LOAD_TEXT characters, checked above
    savedImageName[0] = '\0';
  }
  // Done last and only on success, as a relative name has to be opened from the old directory.
  ChangeToFileDirectory(fileText);
  return 0;
}

}  // namespace vimora
