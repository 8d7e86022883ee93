// Writing the shown image through the codec library, in the type its file name says.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fileops/fileops.h"
#include "gbm.h"
#include "image/image.h"
#include "shell/shell.h"

namespace vimora {

namespace {

struct BitmapDescription {
  BITMAPINFOHEADER2 header;
  RGB2 colors[256];
};

// What a save holds between reading the image and writing the file.
struct SaveImage {
  GbmImageHeader header;
  GbmPaletteEntry palette[256];
  BitmapDescription description;
  BYTE *bits;
};

VOID SetPointer(LONG id) {
  WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, id, FALSE));
}

// The flag a type needs to write this many bits per pel; 0 when none will do.
int WriteFlagFor(ULONG bitCount) {
  switch (bitCount) {
    case 1: return GBM_FT_W1;
    case 4: return GBM_FT_W4;
    case 8: return GBM_FT_W8;
    case 24: return GBM_FT_W24;
    default: return 0;
  }
}

// Reads the image's header, colours and bits (the caller owns hmtxImage).
ULONG CaptureImage(HPS hps, HBITMAP hbm, int typeFlags, SaveImage *save) {
  BITMAPINFOHEADER parameters;
  memset(&parameters, 0, sizeof parameters);
  parameters.cbFix = sizeof parameters;
  if (!GpiQueryBitmapParameters(hbm, &parameters)) return MSG_NO_BITMAP_INFO;
  int flag = WriteFlagFor((ULONG)parameters.cPlanes * parameters.cBitCount);
  if (flag == 0 || (typeFlags & flag) == 0) return MSG_FORMAT_MISMATCH;

  BITMAPINFOHEADER2 &header = save->description.header;
  header.cbFix = sizeof header;
  if (!GpiQueryBitmapInfoHeader(hbm, &header)) return MSG_NO_BITMAP_INFO;
  header.ulCompression = BCA_UNCOMP;
  header.usReserved = 0;
  header.usRecording = 0;
  header.usRendering = 0;
  header.ulColorEncoding = 0;
  if (header.cBitCount == 1 && header.cPlanes == 4) {
    header.cBitCount = 4;
    header.cPlanes = 1;
  }
  save->header.w = (int)header.cx;
  save->header.h = (int)header.cy;
  save->header.bpp = header.cBitCount;

  uint64_t stride = ((uint64_t)header.cBitCount * header.cx + 31) / 32 * 4;
  BYTE *row = (BYTE *)malloc((size_t)stride);
  if (row == NULL) return MSG_NO_BITS_MEMORY;
  LONG rows = GpiQueryBitmapBits(hps, 0, 1, row, (PBITMAPINFO2)&save->description);
  free(row);
  if (rows == GPI_ALTERROR) return MSG_NO_COLOR_TABLE;

  save->bits = (BYTE *)malloc((size_t)(stride * header.cy));
  if (save->bits == NULL) return MSG_NO_BITS_MEMORY;
  if (header.cBitCount != 24) {
    ULONG colors = 1u << header.cBitCount;
    for (ULONG i = 0; i < colors && i < 256; i++) {
      save->palette[i].r = save->description.colors[i].bRed;
      save->palette[i].g = save->description.colors[i].bGreen;
      save->palette[i].b = save->description.colors[i].bBlue;
    }
  }
  if (GpiQueryBitmapBits(hps, 0, (LONG)header.cy, save->bits, (PBITMAPINFO2)&save->description) ==
      GPI_ALTERROR)
    return MSG_NO_BITS;
  return 0;
}

// What the file the shown image was read from says besides its pixels (its EXIF, whether its
// colours were converted to sRGB), for the saved file to keep; null when it says nothing.
GbmMetadata *SourceMetadata(PCSZ fileText) {
  char *name = strdup(fileText);
  if (name == NULL) return NULL;
  PCSZ options = CutFileOptions(name, FALSE);
  if (options == NULL) options = viewer.readOptions;
  GbmMetadata *metadata = NULL;
  int type = 0;
  int fd = -1;
  if (TrimBlanks(name) != NULL && gbm_guess_filetype(name, &type) == GBM_ERR_OK &&
      (fd = hostrt::open(name, O_RDONLY | O_BINARY, 0)) != -1) {
    metadata = (GbmMetadata *)malloc(sizeof(GbmMetadata));
    if (metadata != NULL && (gbm_read_metadata(fd, type, options, metadata) != GBM_ERR_OK ||
                             (metadata->exif_size == 0 && !metadata->srgb))) {
      free(metadata);
      metadata = NULL;
    }
    hostrt::close(fd);
  }
  free(name);
  return metadata;
}

// Writes beside the target and replaces it only once the codec has written everything.
ULONG WriteImage(PCSZ name, ULONG ticket, int type, const SaveImage *save, PCSZ options,
                 const GbmMetadata *metadata) {
  int fd = -1;
  if (DosOpenOrderedReplacement(name, ticket, &fd) != NO_ERROR) return MSG_WRITE_OPEN_FAILED;
  GBM_ERR code = metadata != NULL ? gbm_write_metadata(name, fd, type, &save->header, save->palette, save->bits,
                                                       options, metadata)
                                  : gbm_write(name, fd, type, &save->header, save->palette, save->bits, options);
  // A code the map does not know is still a failed write.
  ULONG id = code >= 0 && code <= 8 ? writeErrorMessages[code] : MSG_WRITE_FORMAT_FAILED;
  if (id != 0) {
    DosDiscardReplacement(fd);
  } else if (DosCommitReplacement(fd) != NO_ERROR) {
    id = MSG_WRITE_FORMAT_FAILED;
  }
  return id;
}

}  // namespace

ULONG SaveImageFile(PSZ fileText, HPS *phps, HBITMAP *phbm, BOOL showWait) {
  return SaveImageFileInOrder(fileText, DosTakeReplacementTicket(), phps, phbm, showWait);
}

ULONG SaveImageFileInOrder(PSZ fileText, ULONG ticket, HPS *phps, HBITMAP *phbm, BOOL showWait) {
  PCSZ options = CutFileOptions(fileText, TRUE);
  if (options == NULL) options = "";
  if (showWait) SetPointer(SPTR_WAIT);
  TrimBlanks(fileText);

  // The codec header and the colours are large for a worker's small stack.
  SaveImage *save = (SaveImage *)calloc(1, sizeof(SaveImage));
  int type = 0;
  GbmFileType fileType;
  ULONG id = 0;
  HBITMAP captured = NULLHANDLE;
  char source[MAX_LOAD_TEXT + 1] = "";
  if (gbm_guess_filetype(fileText, &type) != GBM_ERR_OK ||
      gbm_query_filetype(type, &fileType) != GBM_ERR_OK) {
    id = MSG_UNKNOWN_FORMAT;
  } else if (fileType.flags == 0) {
    id = MSG_WRITE_NOT_SUPPORTED;
  } else if (save == NULL) {
    id = MSG_NO_BITS_MEMORY;
  } else {
    // Only reading the image needs it: paints go on while the file is written.
    DosRequestMutexSem(viewer.hmtxImage, SEM_INDEFINITE_WAIT);
    captured = *phbm;
    id = CaptureImage(*phps, *phbm, fileType.flags, save);
    if (phbm == &viewer.hbmImage) strcpy(source, shownImageName);
    DosReleaseMutexSem(viewer.hmtxImage);
  }
  // Read before the write, which may replace the source itself.
  GbmMetadata *metadata = id == 0 && source[0] != '\0' ? SourceMetadata(source) : NULL;
  if (id == 0) id = WriteImage(fileText, ticket, type, save, options, metadata);
  free(metadata);

  if (id == 0 && phbm == &viewer.hbmImage) {
    DosRequestMutexSem(viewer.hmtxImage, SEM_INDEFINITE_WAIT);
    // The RLE export may name its file after this one while this image is the one shown.
    if (viewer.hbmImage == captured) NoteImageSaved(fileText);
    DosReleaseMutexSem(viewer.hmtxImage);
  }
  if (save != NULL) free(save->bits);
  free(save);
  if (showWait) SetPointer(SPTR_ARROW);
  return id;
}

BOOL ConfirmReplace(PCSZ fileText) {
  char *name = strdup(fileText);
  if (name == NULL) return TRUE;  // the save reports the lack of memory itself
  CutFileOptions(name, TRUE);
  BOOL exists = FALSE;
  BOOL replace = TRUE;
  if (TrimBlanks(name) != NULL && DosQueryReplacementTarget(name, &exists) == NO_ERROR && exists) {
    const char *backslash = strrchr(name, '\\');
    const char *colon = strrchr(name, ':');
    const char *last = backslash > colon ? backslash : colon;
    char text[ERROR_TEXT_SIZE];
    const char suffix[] = " already exists. Replace it?";
    text[0] = '\0';
    AppendKeepingEnd(text, last != NULL ? last + 1 : name, sizeof text - sizeof suffix);
    strcat(text, suffix);
    replace = WinMessageBox(HWND_DESKTOP, viewer.hwndClient, text, viewer.appTitle, 0,
                            MB_YESNO | MB_QUERY | MB_MOVEABLE) == MBID_YES;
  }
  free(name);
  return replace;
}

}  // namespace vimora
