// Error reporting: the alarm, the message box, and the program's message texts.
#include <mutex>
#include <string.h>

#include "shell/shell.h"

namespace vimora {

const ULONG loadErrorMessages[9] = {0, 4, 3, 3, 1, 3, 3, 3, 3};
const ULONG writeErrorMessages[9] = {0, 20, 23, 23, 23, 23, 23, 23, 23};

namespace {

// errorText is one buffer for every thread: composing into it is serialised.
std::mutex errorTextLock;

const char kErrorTitle[] = "Vimora Displayer Error!";

}  // namespace

VOID AppendKeepingEnd(PSZ buffer, PCSZ text, size_t room) {
  size_t length = strlen(text);
  if (length <= room) {
    strcat(buffer, text);
    return;
  }
  const char *end = text + length - (room - 3);
  while ((*end & 0xC0) == 0x80) end++;  // never start inside a UTF-8 sequence
  strcat(buffer, "...");
  strcat(buffer, end);
}

ULONG ShowError(ULONG id, PCSZ text) {
  char message[100];
  if (text == NULL) {
    if (WinLoadMessage(NULLHANDLE, NULLHANDLE, id, sizeof message, message) <= 0 ||
        message[0] == '\0')
      strcpy(message, "Message not available.");
    text = message;
  }
  WinAlarm(HWND_DESKTOP, WA_WARNING);
  if (viewer.quietErrors) return 0;
  ULONG result = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text, kErrorTitle, 0,
                               MB_OK | MB_ICONEXCLAMATION | MB_MOVEABLE);
  if (result == MBID_ERROR) return WinGetLastError(viewer.hab);
  return result;
}

ULONG ShowFileError(ULONG id, PCSZ prefix, PCSZ name) {
  char text[ERROR_TEXT_SIZE];
  size_t room = sizeof text - 1 - strlen(prefix) - 1;  // the name goes between prefix and ">"
  strcpy(text, prefix);
  AppendKeepingEnd(text, name, room);
  strcat(text, ">");
  {
    std::lock_guard<std::mutex> hold(errorTextLock);
    strcpy(viewer.errorText, text);
  }
  return ShowError(id, text);
}

}  // namespace vimora
