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

namespace {

/* The new image before it replaces the shown one. */
struct NewImage {
  HDC hdc;
  HPS hps;
  HBITMAP hbm;
  HPAL hpal;
  ULONG backgroundColor;
  ULONG foregroundColor;
  BOOL monochrome;
  BITMAPINFOHEADER2 created;
};

/* Makes the bitmap, its presentation space and palette from what was read, touching nothing
   shown: the shown image stays until the new one exists. FALSE (and nothing kept) when one of
   them cannot be made. */
BOOL MakeNewImage(HAB *phab, LoadBuffers *buffers, BYTE *pixels, NewImage *made) {
  const GbmImageHeader &header = buffers->header;
  const GbmPaletteEntry *palette = buffers->palette;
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
  memset(made, 0, sizeof *made);
  made->backgroundColor = colorCount != 0 ? RgbOf(description.colors[0]) : 0;
  made->monochrome = header.bpp == 1;
  made->foregroundColor = colorCount >= 2 ? RgbOf(description.colors[1]) : 0x00FFFFFF;

  if (viewer.devicePalette && colorCount != 0)
    made->hpal = GpiCreatePalette(viewer.hab, 0, LCOLF_CONSECRGB, colorCount,
                                  (PULONG)description.colors);
  made->hdc = DevOpenDC(*phab, OD_MEMORY, "*", 8, (PDEVOPENDATA)&viewer.memoryDcData,
                        viewer.hdcWindow);
  SIZEL page = {0, 0};
  made->hps = GpiCreatePS(*phab, made->hdc, &page, PU_PELS | GPIA_ASSOC);
  if (made->hpal != NULLHANDLE) GpiSelectPalette(made->hps, made->hpal);
  made->hbm = GpiCreateBitmap(made->hps, &description.header, CBM_INIT, pixels,
                              (PBITMAPINFO2)&description);
  if (made->hdc != NULLHANDLE && made->hps != NULLHANDLE && made->hbm != NULLHANDLE) {
    GpiSetBitmap(made->hps, made->hbm);
    made->created.cbFix = sizeof made->created;
    GpiQueryBitmapInfoHeader(made->hbm, &made->created);
    return TRUE;
  }
  if (made->hps != NULLHANDLE) GpiSelectPalette(made->hps, NULLHANDLE);
  FreeImageResources(&made->hdc, &made->hps, &made->hbm);
  if (made->hpal != NULLHANDLE) GpiDeletePalette(made->hpal);
  made->hpal = NULLHANDLE;
  return FALSE;
}

/* Puts the new image in the place of the shown one; the caller owns hmtxImage. */
VOID ReplaceImage(HDC *phdc, HPS *phps, HBITMAP *phbm, NewImage *made) {
  viewer.backgroundColor = made->backgroundColor;
  viewer.monochromeImage = made->monochrome;
  imageForegroundColor = made->foregroundColor;
  GpiSelectPalette(viewer.hpsScaled, made->hpal);
  if (viewer.hpalImage != NULLHANDLE) {
    GpiSelectPalette(*phps, NULLHANDLE);
    GpiSelectPalette(viewer.hpsWindow, NULLHANDLE);
    GpiDeletePalette(viewer.hpalImage);
    viewer.hpalImage = NULLHANDLE;
  }
  viewer.hpalImage = made->hpal;
  FreeImageResources(phdc, phps, phbm);
  *phdc = made->hdc;
  *phps = made->hps;
  *phbm = made->hbm;
  viewer.imageBitCount = made->created.cBitCount;
  viewer.imageWidth = (LONG)made->created.cx;
  viewer.imageHeight = (LONG)made->created.cy;
  GpiSelectPalette(viewer.hpsWindow, viewer.usePalette ? made->hpal : NULLHANDLE);
  viewer.paletteDirty = TRUE;
}

const char kOpeningPrefix[] = "Error opening file:  <";

/* LoadImage, and the slide show's load, whose open failure names the file. */
ULONG LoadImageFile(char *fileText, HAB *phab, HDC *phdc, HPS *phps, HBITMAP *phbm,
                    BOOL showWait, BOOL nameOpenFailure) {
  if (showWait) SetPointer(SPTR_WAIT);
  TrimBlanks(fileText);

  // The codec header and the bitmap description are large for a worker's small stack.
  LoadBuffers *buffers = (LoadBuffers *)calloc(1, sizeof(LoadBuffers));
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
    // Read without the image lock: a slow disk or a stalled mount never holds up painting,
    // closing or a save of the image shown meanwhile.
    code = ReadImageFile(fileText, &buffers->header, buffers->palette, &pixels);
    if (code == READ_TOO_WIDE) text = "Image rows too wide to display (more than 65532 bytes)!";
    if (code == READ_NO_ROOM) text = "Image too large for the memory available!";
  }
  ULONG id = loadErrorMessages[code];
  BOOL nameFile = id == MSG_OPEN_FAILED && text == NULL && nameOpenFailure;

  if (id == 0) {
    NewImage made;
    BOOL ok = MakeNewImage(phab, buffers, pixels, &made);
    free(pixels);  // the bitmap holds the pixels from here on
    if (ok) {
      DosRequestMutexSem(viewer.hmtxImage, SEM_INDEFINITE_WAIT);
      ReplaceImage(phdc, phps, phbm, &made);
      if (phbm == &viewer.hbmImage) {
        strcpy(shownImageName, fileText);  // at most MAX_LOAD_TEXT characters, checked above
        savedImageName[0] = '\0';
      }
      DosReleaseMutexSem(viewer.hmtxImage);
    } else {
      // The image shown before stays shown and savable.
      id = MSG_NO_BITMAP_RESOURCES;
    }
  }
  free(buffers);

  if (showWait) SetPointer(SPTR_ARROW);
  if (id != 0) {
    if (nameFile)
      ShowFileError(id, kOpeningPrefix, fileText);
    else
      ShowError(id, text);
    return id;
  }
  ChangeToFileDirectory(fileText);
  return 0;
}

}  // namespace

ULONG LoadImage(char *fileText, HAB *phab, HDC *phdc, HPS *phps, HBITMAP *phbm, BOOL showWait) {
  return LoadImageFile(fileText, phab, phdc, phps, phbm, showWait, FALSE);
}

ULONG LoadSlideImage(char *fileText, HAB *phab, HDC *phdc, HPS *phps, HBITMAP *phbm) {
  return LoadImageFile(fileText, phab, phdc, phps, phbm, FALSE, TRUE);
}

}  // namespace vimora
