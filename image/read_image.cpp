// Reading a file text ("name" or "name,options") through the codec library.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "image/image.h"
#include "shell/shell.h"

namespace vimora {

using hostrt::close;
using hostrt::free;
using hostrt::malloc;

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

// Whether a name, as it stands, is one of an existing file or directory. Opened without
// waiting: a named pipe exists without a writer having to come.
BOOL NamesExistingFile(const char *name) {
  if (name[0] == '\0') return FALSE;
  int fd = hostrt::open(name, O_RDONLY | O_BINARY | O_NONBLOCK);
  if (fd != -1) {
    close(fd);
    return TRUE;
  }
  // A file it may not read exists too.
  return errno == EACCES || errno == EPERM;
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

// The codec's code and its reason in the trace: every failed read ends in the same message
// box, and the trace is where the two can be told apart.
VOID TraceReadFailure(const char *name, GBM_ERR rc) {
  std::string details = std::string(name) + ": error " + std::to_string(rc) + " (" + gbm_err(rc) + ")";
  const char *reason = gbm_err_reason();
  if (strcmp(reason, gbm_err(rc)) != 0) details += ": " + std::string(reason);
  vimora_trace("readfailed", details.c_str());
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

VOID SetCodecServices(VOID) {
  const GbmServices services = {vimora_heap_fill, vimora_heap_write, vimora_heap_pieces, vimora_trace};
  gbm_set_services(&services);
}

int ReadImageFile(const char *fileText, GbmImageHeader *header, GbmPaletteEntry *palette,
                  BYTE **pixels) {
  if (TakePreparedRead(fileText, header, palette, pixels)) return READ_OK;
  int result = ReadImageFileNow(fileText, header, palette, pixels);
  // Reads made ahead give their memory back to the one asked for now.
  if (result == READ_NO_ROOM && DropPreparedReads()) result = ReadImageFileNow(fileText, header, palette, pixels);
  return result;
}

int ReadImageFileNow(const char *fileText, GbmImageHeader *header, GbmPaletteEntry *palette,
                     BYTE **pixels) {
  char *name = strdup(fileText);
  if (name == NULL) return READ_NO_MEMORY;

  const char *options = CutFileOptions(name, FALSE);
  if (options == NULL) options = viewer.readOptions;

  // Transparent pels lie over the window's colour, as the fit view's margins do, unless the
  // options name a background of their own.
  std::string withBackground;
  if (strcasestr(options, "background") == NULL) {
    withBackground = std::string(options) + " background=" WINDOW_COLOR_OPTION;
    options = withBackground.c_str();
  }

  int result = READ_OK;
  int type = 0;
  int fd = -1;
  GBM_ERR rc = GBM_ERR_OK;
  if (gbm_guess_filetype(name, &type) != GBM_ERR_OK) {
    result = READ_UNKNOWN_TYPE;
  } else if ((fd = OpenRegularFile(name, NULL)) == -1) {
    // A pipe or a device would block or never end: only regular files are pictures.
    result = READ_CANNOT_OPEN;
  } else if ((rc = gbm_read_header(name, fd, type, header, options)) != GBM_ERR_OK ||
             (rc = gbm_read_palette(fd, type, header, palette)) != GBM_ERR_OK) {
    TraceReadFailure(name, rc);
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
      } else if ((rc = gbm_read_data(fd, type, header, data)) != GBM_ERR_OK) {
        TraceReadFailure(name, rc);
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
