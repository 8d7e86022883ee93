// Error reporting: the alarm, the message box, and the program's message texts.
#include <mutex>
#include <string.h>

#include "shell/shell.h"

namespace vimora {

// Indexed by ReadImageFile's READ_* code.
const ULONG loadErrorMessages[9] = {
    0,                        // READ_OK
    MSG_NO_LOAD_MEMORY,       // READ_NO_MEMORY
    MSG_NO_BITMAP_RESOURCES,  // READ_UNKNOWN_TYPE
    MSG_NO_BITMAP_RESOURCES,  // 3, not given by a read
    MSG_OPEN_FAILED,          // READ_CANNOT_OPEN
    MSG_NO_BITMAP_RESOURCES,  // READ_NO_ROOM
    MSG_NO_BITMAP_RESOURCES,  // READ_TOO_WIDE
    MSG_NO_BITMAP_RESOURCES,  // READ_CODEC_FAILED
    MSG_NO_BITMAP_RESOURCES,  // 8, not given by a read
};
// Indexed by the codec's GBM_ERR_* code.
const ULONG writeErrorMessages[9] = {
    0,                        // GBM_ERR_OK
    MSG_NO_BITS_MEMORY,       // GBM_ERR_MEM
    MSG_WRITE_FORMAT_FAILED,  // GBM_ERR_NOT_SUPP
    MSG_WRITE_FORMAT_FAILED,  // GBM_ERR_BAD_OPTION
    MSG_WRITE_FORMAT_FAILED,  // GBM_ERR_NOT_FOUND
    MSG_WRITE_FORMAT_FAILED,  // GBM_ERR_BAD_MAGIC
    MSG_WRITE_FORMAT_FAILED,  // GBM_ERR_BAD_SIZE
    MSG_WRITE_FORMAT_FAILED,  // GBM_ERR_READ
    MSG_WRITE_FORMAT_FAILED,  // GBM_ERR_WRITE
};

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
