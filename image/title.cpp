// The frame title: which file is shown, its size and its colours.
#include <string.h>

#include "image/image.h"
#include "shell/shell.h"

namespace vimora {

namespace {

const char *ColorText(USHORT bitCount) {
  switch (bitCount) {
    case 1: return "2 colors";
    case 4: return "16 colors";
    case 8: return "256 colors";
    case 24: return " 24 bit color";
    default: return "unknown colors";
  }
}

}  // namespace

VOID FormatImageTitle(char *title, const char *fileText, USHORT bitCount, LONG width, LONG height) {
  const char *backslash = strrchr(fileText, '\\');
  const char *colon = strrchr(fileText, ':');
  const char *slash = strrchr(fileText, '/');  // a Linux path from a slide file
  const char *name = backslash > colon ? backslash : colon;
  if (slash > name) name = slash;
  name = name != NULL ? name + 1 : fileText;

  char suffix[64];
  char number[16];
  strcpy(suffix, " - ");
  strcat(suffix, _itoa(width, number, 10));
  strcat(suffix, "x");
  strcat(suffix, _itoa(height, number, 10));
  strcat(suffix, "x");
  strcat(suffix, ColorText(bitCount));

  // A name part too long for the title keeps its end, where the name itself is.
  size_t room = TITLE_LENGTH - 1 - strlen(suffix);
  title[0] = '\0';
  AppendKeepingEnd(title, name, room);
  strupr(title);
  strcat(title, suffix);
}

VOID SetImageTitle(HWND hwndFrame, const char *fileText, USHORT bitCount, LONG width, LONG height) {
  char title[TITLE_LENGTH];
  FormatImageTitle(title, fileText, bitCount, width, height);
  WinSetWindowText(hwndFrame, title);
}

VOID SetShownImageTitle(HWND hwndFrame) {
  char title[TITLE_LENGTH];
  DosRequestMutexSem(viewer.hmtxImage, SEM_INDEFINITE_WAIT);
  BOOL shown = viewer.hbmImage != NULLHANDLE;
  if (shown) {
    FormatImageTitle(title, shownImageName, viewer.imageBitCount, viewer.imageWidth,
                     viewer.imageHeight);
    // Setting a window's text never waits for its thread, so holding the mutex here is safe.
    WinSetWindowText(hwndFrame, title);
  }
  DosReleaseMutexSem(viewer.hmtxImage);
}

}  // namespace vimora
