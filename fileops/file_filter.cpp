// The image dialogs' filter: only files whose extension the codec library knows.
#include <stdlib.h>
#include <string.h>

#include "fileops/fileops.h"
#include "gbm.h"
#include "host_runtime.h"
#include "shell/shell.h"

namespace vimora {

namespace {

// Appends a type's extensions, a list separated by single blanks: a leading blank or two blanks
// in a row end it.
VOID AddExtensions(const char *list) {
  const char *p = list;
  while (p != NULL && *p != '\0' && *p != ' ' && viewer.extensionCount < MAX_EXTENSIONS) {
    PSZ token = DupToken(p);
    // A null token takes no slot, so the entries counted here are non-null, as stricmp in
    // IsKnownType needs.
    if (token != NULL) viewer.extensions[viewer.extensionCount++] = token;
    while (*p != '\0' && *p != ' ') p++;
    if (*p == ' ') p++;
  }
}

VOID BuildExtensionList(VOID) {
  // Cleared before the codec is asked, so a failed query is not repeated on the next call.
  viewer.extensionListPending = FALSE;
  for (ULONG i = 0; i < MAX_EXTENSIONS; i++) viewer.extensions[i] = NULL;
  int count = 0;
  if (gbm_query_n_filetypes(&count) != GBM_ERR_OK) return;
  for (int type = 0; type < count; type++) {
    GbmFileType fileType;
    if (gbm_query_filetype(type, &fileType) != GBM_ERR_OK) continue;
    AddExtensions(fileType.extensions);
  }
}

BOOL IsKnownType(PCSZ name) {
  size_t length = name != NULL ? strlen(name) : 0;
  if (length == 0) return FALSE;
  const char *p = name + length - 1;
  // Looks backwards for the last dot; a separator met first means the name has no extension:
  // "C:\a.b\pic" stops at the backslash, while "pic.old.gif" gives "gif".
  while (p > name && *p != '.') {
    if (*p == '\\' || *p == ':') return FALSE;
    p--;
  }
  // The loop also ends on the first character without testing it: ".gif" passes here, "gif" does
  // not.
  if (*p != '.') return FALSE;
  for (ULONG i = 0; i < viewer.extensionCount; i++)
    if (stricmp(p + 1, viewer.extensions[i]) == 0) return TRUE;
  return FALSE;
}

}  // namespace

PSZ DupToken(PCSZ text) {
  char token[MAX_EXTENSION_LENGTH + 1];
  size_t length = 0;
  while (text[length] != '\0' && text[length] != ' ') {
    // Tested before the store: 31 characters and the terminator fill token, and a 32nd gives null
    // instead of a shortened extension that could match wrongly.
    if (length == MAX_EXTENSION_LENGTH) return NULL;
    token[length] = text[length];
    length++;
  }
  token[length] = '\0';
  return strdup(token);
}

BOOL IsKnownImageName(PCSZ name) {
  if (viewer.extensionListPending) BuildExtensionList();
  return IsKnownType(name);
}

MRESULT EXPENTRY FileFilterDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (viewer.extensionListPending) BuildExtensionList();
  // A null or empty name in mp1 gives FALSE, which keeps it out of the list.
  if (msg == FDM_FILTER) return MRFROMLONG(IsKnownType((PCSZ)mp1));
  return WinDefFileDlgProc(hwnd, msg, mp1, mp2);
}

}  // namespace vimora
