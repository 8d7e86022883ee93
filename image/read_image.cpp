// Reading a file text ("name" or "name,options") through the codec library.
#include <stdlib.h>
#include <string.h>

#include "image/image.h"
#include "shell/shell.h"

namespace vimora {

using hostrt::close;
using hostrt::free;
using hostrt::malloc;
using hostrt::open;

ULONG ImageStride(LONG width, LONG bitCount) {
  if (width <= 0 || bitCount <= 0) return 0;
  uint64_t bits = (uint64_t)(ULONG)width * (ULONG)bitCount;
  uint64_t stride = (bits + 31) / 32 * 4;
  return stride > 0xFFFFFFFFu ? 0xFFFFFFFFu : (ULONG)stride;
}

BOOL ImageFitsMemory(ULONG bytes) {
  ULONG avail = 0;
  if (DosQuerySysInfo(QSV_TOTAVAILMEM, QSV_TOTAVAILMEM, &avail, sizeof avail) != NO_ERROR) return TRUE;
  return 2 * (uint64_t)bytes <= avail;
}

namespace {

// Whether a name, as it stands, is one of an existing file or directory.
BOOL NamesExistingFile(const char *name) {
  if (name[0] == '\0') return FALSE;
  HFILE hf = NULLHANDLE;
  ULONG action = 0;
  APIRET rc = DosOpen(name, &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                      OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY, NULL);
  if (rc == NO_ERROR) DosClose(hf);
  // A directory or a file another handle holds exists too.
  return rc == NO_ERROR || rc == ERROR_ACCESS_DENIED || rc == ERROR_SHARING_VIOLATION;
}

// Whether the codec knows a type for a name's extension; blanks around it are trimmed later.
BOOL NamesKnownType(const char *text) {
  char *name = strdup(text);
  if (name == NULL) return FALSE;
  int type = 0;
  BOOL known = TrimBlanks(name) != NULL && gbm_guess_filetype(name, &type) == GBM_ERR_OK;
  free(name);
  return known;
}

}  // namespace

char *CutFileOptions(char *fileText, BOOL forWriting) {
  if (NamesExistingFile(fileText)) return NULL;
  for (char *comma = strchr(fileText, ','); comma != NULL; comma = strchr(comma + 1, ',')) {
    *comma = '\0';
    if (forWriting ? NamesKnownType(fileText) : NamesExistingFile(fileText)) return comma + 1;
    *comma = ',';
  }
  return NULL;
}

int ReadImageFile(const char *fileText, GbmImageHeader *header, GbmPaletteEntry *palette,
                  BYTE **pixels) {
  char *name = strdup(fileText);
  if (name == NULL) return READ_NO_MEMORY;

  const char *options = CutFileOptions(name, FALSE);
  if (options == NULL) options = viewer.readOptions;

  int result = READ_OK;
  int type = 0;
  int fd = -1;
  if (gbm_guess_filetype(name, &type) != GBM_ERR_OK) {
    result = READ_UNKNOWN_TYPE;
  } else if ((fd = open(name, O_RDONLY | O_BINARY)) == -1) {
    result = READ_CANNOT_OPEN;
  } else if (gbm_read_header(name, fd, type, header, options) != GBM_ERR_OK ||
             gbm_read_palette(fd, type, header, palette) != GBM_ERR_OK) {
    result = READ_CODEC_FAILED;
  } else {
    ULONG stride = ImageStride(header->w, header->bpp);
    // The stride is a 16-bit count: a wider row would wrap and the buffer come out short.
    if (stride == 0 || stride > MAX_IMAGE_STRIDE || header->h <= 0) {
      result = stride == 0 || header->h <= 0 ? READ_CODEC_FAILED : READ_TOO_WIDE;
    } else {
      size_t size = (size_t)(USHORT)stride * (size_t)header->h;
      BYTE *data = NULL;
      // Refused before reading: an image that cannot fit would make the machine swap.
      if (!ImageFitsMemory((ULONG)size)) {
        result = READ_NO_ROOM;
      } else if ((data = (BYTE *)malloc(size)) == NULL) {
        result = READ_NO_MEMORY;
      } else if (gbm_read_data(fd, type, header, data) != GBM_ERR_OK) {
        free(data);
        result = READ_CODEC_FAILED;
      } else {
        *pixels = data;
      }
    }
  }

  if (fd != -1) close(fd);
  free(name);
  return result;
}

}  // namespace vimora
