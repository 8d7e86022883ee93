// Start-up, the message loop and shut-down.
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

// Answers the options that need no window, then builds the frame, reads the arguments and creates
// the semaphores before a start image is loaded or a slide worker begins. The handles live in
// `viewer`, where window procedure and workers find them, so each must be set before its first
// user runs. The frame is shown by PlaceFrame, after a start image has loaded; then messages are
// dispatched until the quit message, and the image objects go before the window.
const ULONG kFrameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON |
                          FCF_MAXBUTTON | FCF_SHELLPOSITION | FCF_ICON | FCF_ACCELTABLE;

// How long shut-down waits for a worker to let go of the image before leaving it to the
// process's end.
const ULONG kShutdownWait = 2000;

VOID LoadStartImage(VOID) {
  HAB hab = viewer.hab;
  ULONG id = LoadImage(viewer.startFile, &hab, &viewer.hdcImage, &viewer.hpsImage,
                       &viewer.hbmImage, TRUE);
  if (id == 0) {
    viewer.needRescale = TRUE;
    SetImageTitle(viewer.hwndFrame, viewer.startFile, viewer.imageBitCount, viewer.imageWidth,
                  viewer.imageHeight);
    BrowseStartShown();
  } else {
    ReportLoadFailure(id, viewer.startFile);
  }
}

VOID StartSlideShow(VOID) {
  if (!SetSlideFileName(viewer.startFile)) return;
  // The worker tests slideStop before its first slide, so it is cleared before the thread starts.
  viewer.slideStop = FALSE;
  StartSlideShowThread();
}

// START_ICONIZE wins over START_ZOOM, and either drops SWP_SIZE: START_POSITION with START_ICONIZE
// leaves show, activate and move, so x and y count but cx and cy do not.
VOID PlaceFrame(const StartOptions &start) {
  ULONG fl = SWP_SHOW | SWP_ACTIVATE;
  if (start.flags & START_POSITION) fl |= SWP_MOVE | SWP_SIZE;
  if (start.flags & START_ICONIZE) {
    WinSetWindowPos(viewer.hwndFrame, NULLHANDLE, 0, 0, 0, 0, SWP_MINIMIZE);
    fl &= ~SWP_SIZE;
  } else if (start.flags & START_ZOOM) {
    fl &= ~SWP_SIZE;
    WinSetWindowPos(viewer.hwndFrame, NULLHANDLE, 0, 0, 0, 0, SWP_MAXIMIZE);
  }
  // The defaults were read as unsigned 16-bit words; the casts restore the sign, so 65528 becomes
  // -8.
  WinSetWindowPos(viewer.hwndFrame, NULLHANDLE, (SHORT)start.x, (SHORT)start.y, (SHORT)start.cx,
                  (SHORT)start.cy, fl);
}

VOID ReleaseImageAtEnd(VOID) {
  // A worker may still be using the image; once the mutex is ours it stays ours, so no worker
  // touches the released objects.
  if (DosRequestMutexSem(viewer.hmtxImage, kShutdownWait) != NO_ERROR) return;
  FreeImageResources(&viewer.hdcImage, &viewer.hpsImage, &viewer.hbmImage);
  FreeImageResources(&viewer.hdcScaled, &viewer.hpsScaled, &viewer.hbmScaled);
}

}  // namespace

VOID AddSwitchEntry(HWND hwndFrame, HPOINTER hwndIcon, PCSZ title) {
  SWCNTRL entry;
  memset(&entry, 0, sizeof entry);
  PID pid = 0;
  TID tid = 0;
  WinQueryWindowProcess(hwndFrame, &pid, &tid);
  entry.hwnd = hwndFrame;
  entry.hwndIcon = hwndIcon;
  entry.hprog = NULLHANDLE;
  entry.idProcess = pid;
  entry.idSession = 0;
  entry.uchVisibility = SWL_VISIBLE;
  entry.fbJump = SWL_JUMPABLE;
  // strncpy writes no terminator when title has 63 characters or more, hence the explicit one
  // below.
  strncpy(entry.szSwtitle, title, 63);
  entry.szSwtitle[63] = '\0';
  WinAddSwitchEntry(&entry);
}

int main(int argc, char **argv, char **envp) {
  (void)envp;
  // What the host and the codec find of the program and of each other.
  HostRegisterResources(&ProgramResources);
  SetCodecServices();
  int answered = AnswerConventionalOptions(argc, argv);
  if (answered >= 0) return answered;

  StartOptions start;
  memset(&start, 0, sizeof start);
  viewer.hab = WinInitialize(0);
  viewer.hmqMain = WinCreateMsgQueue(viewer.hab, 0);
  WinRegisterClass(viewer.hab, "MyWindow", ClientWndProc, CS_SIZEREDRAW, 0);
  ULONG frameFlags = kFrameFlags;
  viewer.hwndFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &frameFlags, "MyWindow", viewer.appTitle,
                                        0, NULLHANDLE, ID_MAINWND, &viewer.hwndClient);
  // Minimizing stores the frame's normal rectangle in its QWS_*RESTORE words, read below as the
  // default placement.
  WinSetWindowPos(viewer.hwndFrame, NULLHANDLE, 0, 0, 0, 0,
                  SWP_MINIMIZE | SWP_DEACTIVATE | SWP_NOREDRAW | SWP_SHOW);
  WinSetWindowPos(viewer.hwndFrame, NULLHANDLE, 0, 0, 0, 0, SWP_HIDE);
  WinSetWindowPos(viewer.hwndFrame, NULLHANDLE, 0, 0, 0, 0, SWP_RESTORE);
  start.x = WinQueryWindowUShort(viewer.hwndFrame, QWS_XRESTORE);
  start.y = WinQueryWindowUShort(viewer.hwndFrame, QWS_YRESTORE);
  start.cx = WinQueryWindowUShort(viewer.hwndFrame, QWS_CXRESTORE);
  start.cy = WinQueryWindowUShort(viewer.hwndFrame, QWS_CYRESTORE);
  // Must precede ParseCommandLine, which upper-cases the arguments in place and would spoil names
  // on a case-sensitive file system.
  CollectBrowseNames(argc, argv);
  // Only the fields given as options are overwritten, so the defaults must already be in start.
  start.flags = ParseCommandLine(argc, argv, &viewer.startFile, &start);
  if (start.flags & START_IMAGE) OpenStartFolder(&viewer.startFile);

  DosCreateMutexSem(NULL, &viewer.hmtxImage, 0, FALSE);
  DosCreateEventSem(NULL, &viewer.hevRun, 0, FALSE);
  // Posted means not paused: a slide worker passes hevRun freely until a Pause resets it.
  DosPostEventSem(viewer.hevRun);
  DosCreateEventSem(NULL, &viewer.hevAdvance, 0, TRUE);
  AddSwitchEntry(viewer.hwndFrame, NULLHANDLE, viewer.appTitle);
  gbm_init();

  if (start.flags & START_IMAGE)
    LoadStartImage();
  else if (start.flags & START_SLIDES)
    StartSlideShow();

  PlaceFrame(start);
  SetMenuCheck(IDM_KEEPSCALED, !viewer.stretchOnPaint);
  SetMenuCheck(IDM_PALETTE, viewer.usePalette);
  SetMenuCheck(IDM_PROPORTIONS, viewer.keepProportions);

  viewer.hwndTitleBar = WinWindowFromID(viewer.hwndFrame, FID_TITLEBAR);
  viewer.hwndSysMenu = WinWindowFromID(viewer.hwndFrame, FID_SYSMENU);
  viewer.hwndMinMax = WinWindowFromID(viewer.hwndFrame, FID_MINMAX);
  viewer.hwndMenu = WinWindowFromID(viewer.hwndFrame, FID_MENU);
  if (viewer.frameHidden) {
    // The option only recorded a wish; the frame is still complete, so the flag is cleared before
    // the command that removes it. The four handles above must be saved by then.
    viewer.frameHidden = FALSE;
    WinSendMsg(viewer.hwndClient, WM_COMMAND, MPFROMSHORT(IDM_NOFRAME), MPVOID);
  }

  while (WinGetMsg(viewer.hab, &viewer.qmsg, NULLHANDLE, 0, 0))
    WinDispatchMsg(viewer.hab, &viewer.qmsg);

  ReleaseImageAtEnd();
  WinDestroyWindow(viewer.hwndFrame);
  WinDestroyMsgQueue(viewer.hmqMain);
  return WinTerminate(viewer.hab);
}

}  // namespace vimora
