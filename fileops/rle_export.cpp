// The RLE export: the shown image as a run-length-encoded BMP file beside its source.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "fileops/fileops.h"
#include "host_runtime.h"
#include "image/image.h"
#include "shell/shell.h"

namespace vimora {

namespace {

const ULONG kBlockHeader = sizeof(BITMAPINFOHEADER2);  // 64
const ULONG kFileHeader = 14;
const ULONG kShortestHeader = 40;  // the common readers' header; the same first 40 bytes

// A capture block for the header, count colours and room bytes of bits; null when it cannot be
// had (sizes are checked in 64 bits: the block and cbImage are 32-bit).
PBYTE AllocateCapture(const BITMAPINFOHEADER2 &queried, ULONG bitCount, ULONG colors,
                      uint64_t room) {
  uint64_t total = kBlockHeader + 4ull * colors + room;
  if (room > 0xFFFFFFFFu || total > 0xFFFFFFFFu) return NULL;
  PVOID block = NULL;
  if (DosAllocMem(&block, (ULONG)total, PAG_COMMIT | PAG_WRITE | OBJ_TILE) != NO_ERROR) return NULL;
  BITMAPINFOHEADER2 *header = (BITMAPINFOHEADER2 *)block;
  memcpy(header, &queried, kBlockHeader);
  header->cBitCount = (USHORT)bitCount;
  header->cPlanes = 1;
  header->cbImage = (ULONG)room;
  header->ulCompression = bitCount == 4 ? BCA_RLE4 : bitCount == 8 ? BCA_RLE8 : BCA_UNCOMP;
  return (PBYTE)block;
}

BOOL QueryInto(PBYTE block, HPS hps, ULONG colors) {
  BITMAPINFOHEADER2 *header = (BITMAPINFOHEADER2 *)block;
  return GpiQueryBitmapBits(hps, 0, (LONG)header->cy, block + kBlockHeader + 4 * colors,
                            (PBITMAPINFO2)block) != GPI_ALTERROR;
}

VOID Put16(PBYTE p, USHORT v) {
  p[0] = (BYTE)v;
  p[1] = (BYTE)(v >> 8);
}

VOID Put32(PBYTE p, ULONG v) {
  for (int i = 0; i < 4; i++) p[i] = (BYTE)(v >> (8 * i));
}

BOOL WriteAll(int fd, const BYTE *data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return FALSE;
    data += n;
    size -= (size_t)n;
  }
  return TRUE;
}

// A file text's name: its options cut off and trimmed, in place. The text is one a load read or a
// save wrote (which may have failed): the rule for written names fits both.
VOID NameOnly(PSZ text) {
  CutFileOptions(text, TRUE);
  TrimBlanks(text);
}

// The name the export derives from: fileName while it names the shown image or a save of it,
// otherwise (a failed load, a slide show's stop line, a start from the command line) the name
// kept with the image. The caller owns hmtxImage.
VOID RleSourceName(PSZ source, size_t size) {
  char current[FILE_NAME_SIZE];
  CopyFileName(current, sizeof current);
  NameOnly(current);
  char shown[MAX_LOAD_TEXT + 1];
  strcpy(shown, shownImageName);
  NameOnly(shown);
  PCSZ chosen = shown;
  if (current[0] != '\0' &&
      (stricmp(current, shown) == 0 || stricmp(current, savedImageName) == 0))
    chosen = current;
  size_t length = strlen(chosen);
  if (length >= size) length = size - 1;
  memcpy(source, chosen, length);
  source[length] = '\0';
}

// Makes the derived name's drive and directory current; failures are of no consequence.
VOID ChangeToDirectory(PCSZ name, size_t directoryLength) {
  PCSZ directory = name;
  size_t length = directoryLength;
  if (length >= 2 && name[1] == ':') {
    char letter = name[0];
    if (letter >= 'a' && letter <= 'z') letter = (char)(letter - 'a' + 'A');
    if (letter >= 'A' && letter <= 'Z') DosSetDefaultDisk((ULONG)(letter - 'A' + 1));
    directory += 2;
    length -= 2;
  }
  if (length == 0) return;
  PSZ path = (PSZ)malloc(length + 1);
  if (path == NULL) return;
  memcpy(path, directory, length);
  path[length > 1 ? length - 1 : length] = '\0';  // without its final "\"; the root stays "\"
  DosSetCurrentDir(path);
  free(path);
}

}  // namespace

ULONG RleColorCount(const BITMAPINFOHEADER2 *header) {
  ULONG bits = (ULONG)header->cPlanes * header->cBitCount;
  if (bits > 8) return 0;  // no colour table above 8 bits per pel
  ULONG most = 1u << bits;
  return header->cclrUsed != 0 && header->cclrUsed < most ? header->cclrUsed : most;
}

ULONG BmpInfoHeaderLength(const BITMAPINFOHEADER2 *header) {
  ULONG length = 36;
  if (header->ulIdentifier != 0) length = 64;
  else if (header->ulColorEncoding != 0) length = 60;
  else if (header->cSize2 != 0) length = 56;
  else if (header->cSize1 != 0) length = 52;
  else if (header->usRendering != 0) length = 48;
  else if (header->usRecording != 0) length = 46;
  else if (header->usUnits != 0) length = 44;
  else if (header->cclrImportant != 0) length = 40;
  return length < kShortestHeader ? kShortestHeader : length;
}

PBYTE CaptureRleImage(HBITMAP hbm, HPS hps, HAB hab) {
  (void)hab;
  BITMAPINFOHEADER2 header;
  memset(&header, 0, sizeof header);
  header.cbFix = kBlockHeader;
  if (!GpiQueryBitmapInfoHeader(hbm, &header)) return NULL;  // no image
  ULONG bitCount = (ULONG)header.cPlanes * header.cBitCount;
  uint64_t rowLength = 4ull * header.cPlanes * (((uint64_t)header.cBitCount * header.cx + 31) / 32);
  uint64_t uncompressed = (uint64_t)header.cy * rowLength;
  BITMAPINFOHEADER2 shape = header;
  shape.cBitCount = (USHORT)bitCount;
  shape.cPlanes = 1;
  ULONG colors = RleColorCount(&shape);

  PBYTE block = AllocateCapture(header, bitCount, colors, uncompressed);
  if (block == NULL) return NULL;
  if (QueryInto(block, hps, colors)) return block;
  // A query with too little room fails and says how much it needs: one retry with exactly that.
  uint64_t needed = ((BITMAPINFOHEADER2 *)block)->cbImage;
  DosFreeMem(block);
  if (needed <= uncompressed) return NULL;  // failed for another reason
  block = AllocateCapture(header, bitCount, colors, needed);
  if (block == NULL) return NULL;
  if (QueryInto(block, hps, colors)) return block;
  DosFreeMem(block);
  return NULL;
}

PSZ MakeRleFileName(PCSZ source) {
  if (viewer.maxPathLength == 0) {
    ULONG value = 0;
    if (DosQuerySysInfo(QSV_MAX_PATH_LENGTH, QSV_MAX_PATH_LENGTH, &value, sizeof value) !=
            NO_ERROR || value == 0)
      return NULL;
    viewer.maxPathLength = value;
  }
  size_t room = viewer.maxPathLength;
  if (strlen(source) >= room) return NULL;
  PSZ name = (PSZ)malloc(room);
  PSZ base = (PSZ)malloc(room);
  if (name == NULL || base == NULL) {
    free(name);
    free(base);
    return NULL;
  }
  strcpy(name, source);
  NameOnly(name);
  const char *backslash = strrchr(name, '\\');
  const char *colon = strrchr(name, ':');
  const char *last = backslash > colon ? backslash : colon;
  size_t directoryLength = last != NULL ? (size_t)(last - name) + 1 : 0;
  strcpy(base, name + directoryLength);
  // A name ending in a separator names a directory, not a file to name the export after.
  BOOL made = base[0] != '\0' &&
              DosEditName(1, base, "*.RLE", (PBYTE)name + directoryLength,
                          (ULONG)(room - directoryLength)) == NO_ERROR;
  free(base);
  if (!made) {
    free(name);
    return NULL;
  }
  ChangeToDirectory(name, directoryLength);
  return name;
}

BOOL WriteBmpFile(PBYTE block, PCSZ fileName, USHORT type, SHORT xHotspot, SHORT yHotspot) {
  const BITMAPINFOHEADER2 *header = (const BITMAPINFOHEADER2 *)block;
  ULONG colors = RleColorCount(header);
  const BYTE *bits = block + header->cbFix + 4 * colors;
  ULONG length = BmpInfoHeaderLength(header);
  ULONG headLength = kFileHeader + length + 4 * colors;
  uint64_t fileLength = (uint64_t)headLength + header->cbImage;
  if (fileLength > 0xFFFFFFFFu) return FALSE;  // cbSize could not say it

  PVOID memory = NULL;
  if (DosAllocMem(&memory, headLength, PAG_COMMIT | PAG_WRITE | OBJ_TILE) != NO_ERROR) return FALSE;
  PBYTE head = (PBYTE)memory;
  Put16(head, type != 0 ? type : 0x4D42);
  Put32(head + 2, (ULONG)fileLength);
  Put16(head + 6, (USHORT)xHotspot);
  Put16(head + 8, (USHORT)yHotspot);
  Put32(head + 10, headLength);
  // The first bytes of the 64-byte header are those of the shorter headers, field for field.
  memcpy(head + kFileHeader, block, length);
  Put32(head + kFileHeader, length);
  memcpy(head + kFileHeader + length, block + kBlockHeader, 4 * colors);

  BOOL written = FALSE;
  int fd = -1;
  if (DosOpenReplacement(fileName, &fd) == NO_ERROR) {
    if (WriteAll(fd, head, headLength) && WriteAll(fd, bits, header->cbImage))
      written = DosCommitReplacement(fd) == NO_ERROR;
    else
      DosDiscardReplacement(fd);
  }
  DosFreeMem(memory);
  return written;
}

VOID ExportRleImage(VOID) {
  char source[MAX_LOAD_TEXT + 1] = "";
  // Workers replace the image under the mutex: hold it while the image is read.
  DosRequestMutexSem(viewer.hmtxImage, SEM_INDEFINITE_WAIT);
  PBYTE block = CaptureRleImage(viewer.hbmImage, viewer.hpsImage, viewer.hab);
  if (block != NULL) RleSourceName(source, sizeof source);
  DosReleaseMutexSem(viewer.hmtxImage);
  if (block == NULL) {
    ShowError(0, "Error creating RLE format bitmap.");
    return;
  }
  PSZ name = MakeRleFileName(source);
  if (name == NULL) {
    ShowFileError(0, SAVING_PREFIX, source);
  } else if (!WriteBmpFile(block, name, 0x4D42, 0, 0)) {
    ShowFileError(0, SAVING_PREFIX, name);
  }
  DosFreeMem(block);
  free(name);
}

}  // namespace vimora
