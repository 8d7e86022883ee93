// The slide-show worker: walks the slide list, loads and shows each slide, waits its display
// time and the pause, and steps as the commands say; the menu changes of a running show.
#include <errno.h>
#include <string.h>

#include "host_runtime.h"
#include "fileops/fileops.h"
#include "image/image.h"
#include "resources/resources.h"
#include "shell/shell.h"
#include "slides/slides.h"
#include "window/window.h"

namespace vimora {

using hostrt::fopen;

namespace {

const ULONG kWorkerStack = 32768;

// Prefixes of the show's own composed texts (the name and ">" follow).
const char kTooLongPrefix[] = "Slide line too long (more than 159 characters):  <";
const char kNoMemoryPrefix[] = "Not enough memory to read the slide file:  <";

// The failure a show reports once more when it ends: the message, and for a composed text its
// prefix and name.
struct SlideError {
  ULONG id;
  PCSZ prefix;
  CHAR name[260];
};

VOID RecordError(SlideError *error, ULONG id, PCSZ prefix, PCSZ name) {
  error->id = id;
  error->prefix = prefix;
  strncpy(error->name, name != NULL ? name : "", sizeof error->name - 1);
  error->name[sizeof error->name - 1] = '\0';
}

VOID SetItemAttr(HWND menu, USHORT item, USHORT mask, USHORT value) {
  WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(item, TRUE), MPFROM2SHORT(mask, value));
}

VOID SetItemChecked(HWND menu, USHORT item, BOOL checked) {
  SetItemAttr(menu, item, MIA_CHECKED, checked ? MIA_CHECKED : 0);
}

// fileName is shared with the Load, Save and RLE commands of the main thread: this is the one
// place where the show writes it, under the lock they read it with. text always fits (entries
// that do not are refused).
VOID SetShownFileName(PCSZ text) {
  StoreFileName(text);
}

// The wait on hevRun, where a paused show stands. Pause resets hevRun under the same lock, so
// a Pause given after the wait returned is found here and held, never lost.
VOID PassPause(VOID) {
  BOOL resumed = FALSE;
  for (;;) {
    DosWaitEventSem(viewer.hevRun, SEM_INDEFINITE_WAIT);
    std::lock_guard<std::mutex> hold(viewer.slidePauseLock);
    ULONG posts = 0;
    DosQueryEventSem(viewer.hevRun, &posts);
    if (posts == 0) continue;
    if (viewer.slidePaused) {
      viewer.slidePaused = FALSE;
      resumed = TRUE;
    }
    break;
  }
  // The main thread sets the mark from the state, in order with the Pause commands.
  if (resumed) WinPostMsg(viewer.hwndClient, WM_SLIDEMARKS, MPVOID, MPVOID);
}

// Loads and shows the slide in name, with the worker's anchor block. Returns the load's message
// identifier, 0 when the slide is shown.
ULONG ShowSlide(HAB hab, PSZ name) {
  DosRequestMutexSem(viewer.hmtxImage, SEM_INDEFINITE_WAIT);
  ULONG id = LoadImage(name, &hab, &viewer.hdcImage, &viewer.hpsImage, &viewer.hbmImage, FALSE);
  if (id != 0) {
    DosReleaseMutexSem(viewer.hmtxImage);
    return id;
  }
  viewer.needRescale = TRUE;
  HWND target = (WinQueryWindowULong(viewer.hwndFrame, QWL_STYLE) & WS_MINIMIZED)
                    ? viewer.hwndFrame
                    : viewer.hwndClient;
  WinInvalidateRect(target, NULL, FALSE);
  DosReleaseMutexSem(viewer.hmtxImage);
  WinUpdateWindow(target);
  // The facts of the image are the mutex's: read them while it is held, for the title.
  DosRequestMutexSem(viewer.hmtxImage, SEM_INDEFINITE_WAIT);
  USHORT bitCount = viewer.imageBitCount;
  LONG width = viewer.imageWidth, height = viewer.imageHeight;
  DosReleaseMutexSem(viewer.hmtxImage);
  SetImageTitle(viewer.hwndFrame, name, bitCount, width, height);
  return 0;
}

// Handles one entry: an option or stop line, or a slide with its display time and the pause.
// Returns TRUE when a slide was shown.
BOOL HandleEntry(HAB hab, const SlideEntry *entry, ULONG *defaultTime, SlideError *error) {
  if (strlen(entry->text) >= FILE_NAME_SIZE) {
    ShowFileError(MSG_OPEN_FAILED, kTooLongPrefix, entry->text);
    RecordError(error, MSG_OPEN_FAILED, kTooLongPrefix, entry->text);
    return FALSE;
  }
  CHAR name[FILE_NAME_SIZE];
  strcpy(name, entry->text);
  SetShownFileName(name);
  if (name[0] == '/') {
    if (name[1] == '\0')
      viewer.slideStop = TRUE;
    else
      *defaultTime = SlideDisplayTime(name + 1);
    return FALSE;
  }

  ULONG displayTime = *defaultTime;
  char *slash = strrchr(name, '/');
  if (slash != NULL) {
    displayTime = SlideDisplayTime(slash + 1);
    *slash = '\0';
  }
  TrimBlanks(name);
  SetShownFileName(name);
  ULONG id = ShowSlide(hab, name);
  if (id != 0) {
    // LoadImage has reported it; the show reports the last such failure again at its end.
    strupr(name);
    SetShownFileName(name);
    RecordError(error, id, id == MSG_OPEN_FAILED ? LOADING_PREFIX : NULL, name);
    return FALSE;
  }

  // The first reset drops every post made before the display time began.
  DosResetEventSem(viewer.hevAdvance, &viewer.postCount);
  DosWaitEventSem(viewer.hevAdvance, displayTime);
  DosResetEventSem(viewer.hevAdvance, &viewer.postCount);
  PassPause();
  return TRUE;
}

// Moves the direction mark to item when it is on the other direction.
VOID MarkDirection(HWND menu, USHORT *directionItem, USHORT item) {
  if (*directionItem == item) return;
  SetItemChecked(menu, item, TRUE);
  SetItemChecked(menu, *directionItem, FALSE);
  *directionItem = item;
}

ULONG CountEntries(const SlideEntry *head) {
  ULONG count = 1;
  for (const SlideEntry *entry = head->next; entry != head; entry = entry->next) count++;
  return count;
}

// The show over a read list, until it is stopped.
VOID RunSlides(HAB hab, SlideEntry *head, SlideError *error) {
  viewer.slideDirection = 0;
  HWND menu = SetSlideMenus(viewer.hwndFrame, TRUE);
  SetItemChecked(menu, IDM_FORWARD, TRUE);
  USHORT directionItem = IDM_FORWARD;
  ULONG defaultTime = SEM_INDEFINITE_WAIT;
  const ULONG entryCount = CountEntries(head);
  ULONG notShown = 0;  // entries handled since a slide was last shown
  const SlideEntry *entry = head;
  while (!viewer.slideStop) {
    notShown = HandleEntry(hab, entry, &defaultTime, error) ? 0 : notShown + 1;
    switch (viewer.slideDirection) {
      case 0:
        entry = entry->next;
        MarkDirection(menu, &directionItem, IDM_FORWARD);
        break;
      case 1:
        entry = entry->prev;
        MarkDirection(menu, &directionItem, IDM_BACKWARD);
        break;
      case 2: {
        entry = head;
        notShown = 0;
        // Only a pending restart turns into forward: a Forward or Backward given since stays.
        USHORT restart = 2;
        viewer.slideDirection.compare_exchange_strong(restart, 0);
        break;
      }
      default:
        break;
    }
    // Nothing to show in a whole pass (no slide loads, or only option lines): the show would
    // loop without ever waiting.
    if (notShown >= entryCount) break;
  }
  SetItemChecked(menu, directionItem, FALSE);
}

// The end of every show: the last failure once more, then the stop, the clear and last of all
// the menus, so a show started afterwards is never stopped or cleared by this one.
VOID EndSlideShow(HAB hab, HMQ hmq, const SlideError &error) {
  if (error.id != 0) {
    if (error.prefix != NULL)
      ShowFileError(error.id, error.prefix, error.name);
    else
      ShowError(error.id, NULL);
  }
  viewer.slideStop = TRUE;
  WinCancelShutdown(hmq, FALSE);
  WinPostMsg(viewer.hwndClient, WM_COMMAND, MPFROMSHORT(IDM_CLEAR), MPVOID);
  SetSlideMenus(viewer.hwndFrame, FALSE);
  viewer.slideShowRunning = FALSE;
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

}  // namespace

HWND SetSlideMenus(HWND hwndFrame, BOOL running) {
  HWND menu = FrameMenuBar(hwndFrame);
  USHORT loadValue = running ? MIA_DISABLED : 0;
  USHORT slideValue = running ? 0 : MIA_DISABLED;
  SetItemAttr(menu, IDM_LOAD, MIA_DISABLED, loadValue);
  SetItemAttr(menu, IDM_LOADSLIDES, MIA_DISABLED, loadValue);
  for (USHORT item = IDM_RESTART; item <= IDM_BACKWARD; item++)
    SetItemAttr(menu, item, MIA_DISABLED, slideValue);
  return menu;
}

BOOL SetSlideFileName(PCSZ name) {
  if (strlen(name) >= sizeof viewer.slideFileName) {
    // Cutting the name could start a show of another file.
    ShowFileError(MSG_OPEN_FAILED, "Slide file name too long:  <", name);
    return FALSE;
  }
  strcpy(viewer.slideFileName, name);
  return TRUE;
}

VOID StartSlideShowThread(VOID) {
  viewer.slideShowRunning = TRUE;
  SetSlideMenus(viewer.hwndFrame, TRUE);
  if (_beginthread(SlideShowThread, NULL, kWorkerStack, NULL) == -1) {
    SetSlideMenus(viewer.hwndFrame, FALSE);
    viewer.slideShowRunning = FALSE;
    ShowError(MSG_NO_SLIDE_THREAD, NULL);
  }
}

VOID SlideShowThread(PVOID unused) {
  (void)unused;
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  SlideError error = {0, NULL, ""};
  FILE *file = fopen(viewer.slideFileName, "r");
  if (file == NULL) {
    RecordError(&error, MSG_OPEN_FAILED, LOADING_PREFIX, viewer.slideFileName);
  } else {
    errno = 0;
    SlideEntry *head = ReadSlideList(file);
    BOOL noMemory = head == NULL && errno == ENOMEM;
    fclose(file);
    if (head != NULL) {
      RunSlides(hab, head, &error);
      FreeSlideList(head);
    } else if (noMemory) {
      RecordError(&error, MSG_NO_LOAD_MEMORY, kNoMemoryPrefix, viewer.slideFileName);
    }
  }
  EndSlideShow(hab, hmq, error);
}

}  // namespace vimora
