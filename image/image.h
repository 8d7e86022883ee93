/* The image pipeline: reading a file through the codec library, the full-size display bitmap
   with its palette, and the window title that names the shown image. */
#ifndef VIMORA_IMAGE_H
#define VIMORA_IMAGE_H

#include <string>
#include <vector>

#include "gbm.h"
#include "host.h"
#include "host_runtime.h"

namespace vimora {


/* Result codes of ReadImageFile; loadErrorMessages turns them into message identifiers. */
enum {
  READ_OK = 0,
  READ_NO_MEMORY = 1,
  READ_UNKNOWN_TYPE = 2,
  READ_NO_ROOM = 5,      /* the buffer and the bitmap made from it would not fit in free memory */
  READ_TOO_WIDE = 6,     /* a row does not fit the 16-bit stride */
  READ_CANNOT_OPEN = 4,
  READ_CODEC_FAILED = 7
};

/* The widest row, in bytes, that a 16-bit stride can describe. */
#define MAX_IMAGE_STRIDE 65532u

/* Bytes in one pixel row: whole 32-bit words. Computed in 32 bits; 0 for a nonsense header. */
ULONG ImageStride(LONG width, LONG bitCount);

/* Whether an image of `bytes` pixel bytes fits in the memory free now, twice over: the read
   buffer and the bitmap made from it live side by side until the bitmap exists. */
BOOL ImageFitsMemory(ULONG bytes);

/* Cuts a file text ("name" or "name,options") at the comma where its options begin, in place,
   and returns them; null when the whole text is the name. A text that names an existing file as
   a whole is the name, commas and all. Otherwise options begin at the first comma before which
   the text names an existing file (reading) or a name whose type the codec knows (writing, where
   the file need not exist yet). */
char *CutFileOptions(char *fileText, BOOL forWriting);

/* Reads the file text's image; transparent pels come composited over the window's colour
   (WINDOW_COLOR_OPTION) unless its options name a background. */
int ReadImageFile(const char *fileText, GbmImageHeader *header, GbmPaletteEntry *palette,
                  BYTE **pixels);
/* ReadImageFile without the reads made ahead. */
int ReadImageFileNow(const char *fileText, GbmImageHeader *header, GbmPaletteEntry *palette,
                     BYTE **pixels);
/* Gives the codec the host's heap (pictures are read into its large blocks) and trace. Called
   once at start, before the codec's first call. */
VOID SetCodecServices(VOID);

/* ---- prepared.cpp: reads made ahead of a step through the browse list ---- */
/* Reads texts (the pictures beside the shown one, nearest first) on a thread of its own; what
   was read for others is let go. */
VOID PrepareReads(const std::vector<std::string> &texts);
/* Hands over the read of fileText when it was made ahead and the file is unchanged since. */
BOOL TakePreparedRead(const char *fileText, GbmImageHeader *header, GbmPaletteEntry *palette,
                      BYTE **pixels);
/* Lets every read made ahead go; TRUE when one was held. */
BOOL DropPreparedReads(VOID);

/* The system window colour, as the codec's background option: what an empty window shows. */
#define WINDOW_COLOR_OPTION "ffffff"

/* Returns a message identifier, 0 on success; reports its own failure through ShowError. The
   file is read and its bitmap made without hmtxImage, which LoadImage takes only to put the
   new image in place; callers need not hold it. A failure leaves the shown image as it was. */
ULONG LoadImage(char *fileText, HAB *phab, HDC *phdc, HPS *phps, HBITMAP *phbm, BOOL showWait);
/* LoadImage for a slide, without the wait pointer: a file that cannot be opened is reported
   with its name ("Error opening file:  <name>"), as a show passes many files. */
ULONG LoadSlideImage(char *fileText, HAB *phab, HDC *phdc, HPS *phps, HBITMAP *phbm);
VOID FreeImageResources(HDC *phdc, HPS *phps, HBITMAP *phbm);

/* Colour 1 (0x00RRGGBB) of the shown image, beside backgroundColor (colour 0): a 1-bit image
   draws with both on a window without its palette. Guarded by hmtxImage. */
extern ULONG imageForegroundColor;

/* The longest file text LoadImage takes: the directory it makes current must fit 256 chars. */
#define MAX_LOAD_TEXT 255u

/* The shown image's own name, kept with it under hmtxImage so that the title and the RLE export
   never take another thread's name: the file text LoadImage loaded it from (without options),
   and the name of the last successful save of this same image. Both empty without an image;
   LoadImage and FreeImageResources keep them. */
extern char shownImageName[MAX_LOAD_TEXT + 1];
extern char savedImageName[MAX_LOAD_TEXT + 1];
/* Records a successful save of the shown image; the caller owns hmtxImage. */
VOID NoteImageSaved(const char *name);

#define TITLE_LENGTH 152
/* Builds the title into a buffer of TITLE_LENGTH characters (also what tests check). */
VOID FormatImageTitle(char *title, const char *fileText, USHORT bitCount, LONG width, LONG height);
VOID SetImageTitle(HWND hwndFrame, const char *fileText, USHORT bitCount, LONG width, LONG height);
/* Titles the frame after the image shown now, its kept name and facts read under hmtxImage, so
   that of two loads the title always names the one that stays; nothing without an image. */
VOID SetShownImageTitle(HWND hwndFrame);

}  // namespace vimora

#endif
