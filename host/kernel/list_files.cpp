// DosListFiles: the files of a directory, for callers that walk a folder's pictures.
#include <cstring>
#include <string>
#include <vector>

#include "host.h"
#include "internal/paths.h"

// Packs the names of a directory's files, without subdirectories, into one DosAllocMem block of
// NUL-terminated strings, back to back in ListDirectory's order, and hands it to the caller with
// their count; with no files the pointer stays null and the result is NO_ERROR.
APIRET DosListFiles(PCSZ pszDir, PPVOID ppNames, PULONG pcNames) {
  if (!pszDir || !ppNames || !pcNames) return ERROR_INVALID_PARAMETER;
  *ppNames = nullptr;
  *pcNames = 0;
  std::vector<host::DirEntry> entries;
  if (APIRET rc = host::ListDirectory(pszDir, &entries)) return rc;
  size_t bytes = 0;
  ULONG count = 0;
  // Names "a.png" and "b.jpg" need 6 + 6 = 12 bytes, terminators included.
  for (const host::DirEntry &e : entries)
    if (!e.directory) bytes += e.name.size() + 1, ++count;
  if (count == 0) return NO_ERROR;
  if (bytes > 0xFFFFFFFFu) return ERROR_NOT_ENOUGH_MEMORY;
  PVOID block = nullptr;
  if (APIRET rc = DosAllocMem(&block, ULONG(bytes), PAG_READ | PAG_WRITE)) return rc;
  char *p = static_cast<char *>(block);
  for (const host::DirEntry &e : entries) {
    if (e.directory) continue;
    std::memcpy(p, e.name.c_str(), e.name.size() + 1);
    p += e.name.size() + 1;
  }
  *ppNames = block;
  *pcNames = count;
  return NO_ERROR;
}
