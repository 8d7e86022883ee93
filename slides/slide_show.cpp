// The slide-show worker: walks the slide list, loads and shows each slide, waits its display
// time and the pause, and steps as the commands say; the menu changes of a running show.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "host_runtime.h"
#include "fileops/fileops.h"
#include "image/image.h"
#include "resources/resources.h"
#include "shell/shell.h"
#include "slides/slides.h"
#include "window/window.h"

namespace vimora {


namespace {

const ULONG kWorkerStack = 32768;

// Prefixes of the show's own composed texts (the name and ">" follow).
const char kTooLongPrefix[] = "Slide line too long (more than 159 characters):  <";
const char kNoMemoryPrefix[] = "Not enough memory to read the slide file:  <";
const char kTooLargePrefix[] = "Slide file too large (more than 16 MiB):  <";

// A slide file is a list of names: anything larger is not one (a device, a log, a picture).
const long long kMaxSlideFileSize = 16ll << 20;

// Where the slide file lies, as a full host name, for names in it that are relative to it.
CHAR slideFolder[FILE_NAME_SIZE + 4];

// A slide counts as drawn once the screen shows it, and stays there for at least one frame of
// a 60 Hz display before the next replaces it, also at /0.
const ULONG kFrameMs = 17;
const ULONG kPresentWait = 250;  // a display that presents nothing (minimized) is not waited for
ULONG slidePresentedAt = 0;      // QSV_MS_COUNT when the last slide reached the screen
BOOL slideOnScreen = FALSE;      // whether one has, in this show

ULONG MsCount(VOID) {
  ULONG ms = 0;
  DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &ms, sizeof ms);
  return ms;
}

// Waits until the slide on the screen has been there for a frame: before the next slide
// replaces it, and before the end of the show clears it.
VOID HoldSlideAFrame(VOID) {
  if (!slideOnScreen) return;
  ULONG shown = MsCount() - slidePresentedAt;
  if (shown < kFrameMs) DosSleep(kFrameMs - shown);
}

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
  // The file is read without the image lock; LoadImage takes it to put the slide in place.
  ULONG id = LoadSlideImage(name, &hab, &viewer.hdcImage, &viewer.hpsImage, &viewer.hbmImage);
  if (id != 0) return id;
  HoldSlideAFrame();
  viewer.needRescale = TRUE;
  HWND target = (WinQueryWindowULong(viewer.hwndFrame, QWL_STYLE) & WS_MINIMIZED)
                    ? viewer.hwndFrame
                    : viewer.hwndClient;
  WinInvalidateRect(target, NULL, FALSE);
  WinUpdateWindow(target);
  // The display time begins once the slide is on the screen, not when it was drawn.
  slideOnScreen = WinWaitPresented(target, kPresentWait);
  slidePresentedAt = MsCount();
  // The facts of the image are the mutex's: read them while it is held, for the title.
  DosRequestMutexSem(viewer.hmtxImage, SEM_INDEFINITE_WAIT);
  USHORT bitCount = viewer.imageBitCount;
  LONG width = viewer.imageWidth, height = viewer.imageHeight;
  DosReleaseMutexSem(viewer.hmtxImage);
  SetImageTitle(viewer.hwndFrame, name, bitCount, width, height);
  return 0;
}

// The display time of a shown slide. A command given at any moment since the slide began to
// load cuts it short: hevAdvance is reset only when no step and no stop waits, under the lock
// the commands queue and post under.
VOID WaitDisplayTime(ULONG displayTime) {
  {
    std::lock_guard<std::mutex> hold(viewer.slidePauseLock);
    if (viewer.slideStepCount != 0 || viewer.slideStop) return;
    DosResetEventSem(viewer.hevAdvance, &viewer.postCount);
  }
  DosWaitEventSem(viewer.hevAdvance, displayTime);
}

// Takes the oldest step given, if any, as the direction of the next navigation step and of
// the automatic ones after it. The worker keeps that direction itself: slideDirection already
// holds the newest command's, which comes after the steps still queued.
VOID TakeGivenStep(USHORT *direction) {
  std::lock_guard<std::mutex> hold(viewer.slidePauseLock);
  if (viewer.slideStepCount == 0) return;
  *direction = viewer.slideSteps[0];
  viewer.slideStepCount--;
  memmove(viewer.slideSteps, viewer.slideSteps + 1, viewer.slideStepCount * sizeof(USHORT));
}

// Whether the text after an entry's leading "/" is one the slide file gives a meaning: nothing
// (a stop line), "I" or "i" (wait for the user), or a number of seconds and nothing else.
BOOL IsOptionText(PCSZ afterSlash) {
  if (afterSlash[0] == '\0' || afterSlash[0] == 'I' || afterSlash[0] == 'i') return TRUE;
  PCSZ text = afterSlash;
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  if (*text == '+' || *text == '-') ++text;
  if (*text < '0' || *text > '9') return FALSE;
  while (*text >= '0' && *text <= '9') ++text;
  while (*text == ' ') ++text;
  return *text == '\0';
}

// Whether a file text (a name, perhaps a comma and codec options) names a readable file.
BOOL NamesFile(PCSZ fileText) {
  if (IsRegularFile(fileText)) return TRUE;
  CHAR name[FILE_NAME_SIZE];
  strcpy(name, fileText);
  char *comma = strchr(name, ',');
  if (comma == NULL) return FALSE;
  *comma = '\0';
  return IsRegularFile(name);
}

// Whether an entry beginning with "/" is a Linux path to a picture, with or without its time
// suffix, rather than an option line: only lines that name an existing file are.
BOOL IsAbsoluteSlide(PCSZ text) {
  if (IsOptionText(text + 1)) return FALSE;
  if (NamesFile(text)) return TRUE;
  CHAR name[FILE_NAME_SIZE];
  strcpy(name, text);
  char *slash = strrchr(name, '/');
  if (slash == name) return FALSE;
  *slash = '\0';
  return TrimBlanks(name) != NULL && NamesFile(name);
}

// A relative name not found from the current directory is looked for beside the slide file.
VOID ResolveBesideSlideFile(PSZ name) {
  BOOL relative = name[0] != '\\' && name[0] != '/' && !(name[0] != '\0' && name[1] == ':');
  if (!relative || slideFolder[0] == '\0' || NamesFile(name)) return;
  CHAR beside[FILE_NAME_SIZE];
  if ((size_t)snprintf(beside, sizeof beside, "%s\\%s", slideFolder, name) >= sizeof beside)
    return;
  if (NamesFile(beside)) strcpy(name, beside);
}

// Keeps the slide file's folder as a full name: the show changes the current directory with
// every slide it loads.
VOID NoteSlideFolder(PCSZ slideFile) {
  slideFolder[0] = '\0';
  CHAR folder[FILE_NAME_SIZE];
  strcpy(folder, slideFile);
  char *cut = NULL;
  for (char *at = folder; *at != '\0'; at++)
    if (*at == '\\' || *at == '/') cut = at;
  if (cut == folder) {
    strcpy(slideFolder, "\\");  // a slide file in the root of the current drive
    return;
  }
  if (cut != NULL)
    *cut = '\0';
  else
    folder[0] = '\0';
  if ((folder[0] != '\0' && folder[1] == ':') || folder[0] == '\\' || folder[0] == '/') {
    snprintf(slideFolder, sizeof slideFolder, "%s", folder);
    return;
  }
  ULONG drive = 0, logical = 0;
  DosQueryCurrentDisk(&drive, &logical);
  BYTE current[FILE_NAME_SIZE];
  ULONG size = sizeof current;
  if (drive < 1 || drive > 26 || DosQueryCurrentDir(0, current, &size) != NO_ERROR) return;
  snprintf(slideFolder, sizeof slideFolder, "%c:\\%s%s%s", (char)('A' + drive - 1),
           (const char *)current, current[0] != '\0' && folder[0] != '\0' ? "\\" : "", folder);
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
  BOOL absolute = name[0] == '/' && IsAbsoluteSlide(name);
  if (name[0] == '/' && !absolute) {
    if (name[1] == '\0')
      viewer.slideStop = TRUE;
    else
      *defaultTime = SlideDisplayTime(name + 1);
    return FALSE;
  }

  ULONG displayTime = *defaultTime;
  // A Linux path has slashes of its own: it keeps them when it names a file as it stands.
  char *slash = absolute && NamesFile(name) ? NULL : strrchr(name, '/');
  if (slash != NULL) {
    displayTime = SlideDisplayTime(slash + 1);
    *slash = '\0';
  }
  TrimBlanks(name);
  ResolveBesideSlideFile(name);
  SetShownFileName(name);
  ULONG id = ShowSlide(hab, name);
  if (id != 0) {
    // LoadImage has reported it; the show reports the last such failure again at its end.
    strupr(name);
    SetShownFileName(name);
    RecordError(error, id, id == MSG_OPEN_FAILED ? LOADING_PREFIX : NULL, name);
    return FALSE;
  }

  WaitDisplayTime(displayTime);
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
  {
    // Steps given while no show ran belong to none.
    std::lock_guard<std::mutex> hold(viewer.slidePauseLock);
    viewer.slideDirection = SLIDE_FORWARD;
    viewer.slideStepCount = 0;
  }
  HWND menu = SetSlideMenus(viewer.hwndFrame, TRUE);
  SetItemChecked(menu, IDM_FORWARD, TRUE);
  USHORT directionItem = IDM_FORWARD;
  ULONG defaultTime = SEM_INDEFINITE_WAIT;
  const ULONG entryCount = CountEntries(head);
  ULONG notShown = 0;  // entries handled since a slide was last shown
  const SlideEntry *entry = head;
  USHORT direction = SLIDE_FORWARD;
  while (!viewer.slideStop) {
    if (HandleEntry(hab, entry, &defaultTime, error)) {
      notShown = 0;
      // A step given at any moment is taken once a slide has been drawn, one per slide.
      TakeGivenStep(&direction);
    } else {
      notShown++;
    }
    switch (direction) {
      case SLIDE_FORWARD:
        entry = entry->next;
        MarkDirection(menu, &directionItem, IDM_FORWARD);
        break;
      case SLIDE_BACKWARD:
        entry = entry->prev;
        MarkDirection(menu, &directionItem, IDM_BACKWARD);
        break;
      case SLIDE_RESTART:
        // A Forward or Backward given after the restart is a step of its own, still queued.
        entry = head;
        notShown = 0;
        direction = SLIDE_FORWARD;
        break;
      default:
        break;
    }
    // Nothing to show in a whole pass (no slide loads, or only option lines): the show would
    // loop without ever waiting.
    if (notShown >= entryCount) break;
  }
  SetItemChecked(menu, directionItem, FALSE);
}

// The end of every show: the menus back first, then the stop and the clear, so that the show
// has ended in every respect while its last failure is shown once more; a show or a load
// started while that message is open is neither stopped nor cleared by this one.
VOID EndSlideShow(HAB hab, HMQ hmq, const SlideError &error) {
  HoldSlideAFrame();
  SetSlideMenus(viewer.hwndFrame, FALSE);
  viewer.slideStop = TRUE;
  WinPostMsg(viewer.hwndClient, WM_COMMAND, MPFROMSHORT(IDM_CLEAR), MPVOID);
  viewer.slideShowRunning = FALSE;
  if (error.id != 0) {
    if (error.prefix != NULL)
      ShowFileError(error.id, error.prefix, error.name);
    else
      ShowError(error.id, NULL);
  }
  WinCancelShutdown(hmq, FALSE);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

// Opens the slide file when it is a regular file of a slide file's size; records why not.
FILE *OpenSlideFile(SlideError *error) {
  long long size = 0;
  int fd = OpenRegularFile(viewer.slideFileName, &size);
  if (fd != -1 && size > kMaxSlideFileSize) {
    hostrt::close(fd);
    RecordError(error, MSG_OPEN_FAILED, kTooLargePrefix, viewer.slideFileName);
    return NULL;
  }
  FILE *file = fd != -1 ? fdopen(fd, "r") : NULL;
  if (file == NULL) {
    if (fd != -1) hostrt::close(fd);
    RecordError(error, MSG_OPEN_FAILED, LOADING_PREFIX, viewer.slideFileName);
  }
  return file;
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
  slideOnScreen = FALSE;
  FILE *file = OpenSlideFile(&error);
  if (file != NULL) {
    NoteSlideFolder(viewer.slideFileName);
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
