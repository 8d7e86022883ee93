// Commands from the menu, the accelerators and the mouse; help and close.
#include "fileops/fileops.h"
#include "image/image.h"
#include "resources/resources.h"
#include "shell/shell.h"
#include "slides/slides.h"
#include "window/window.h"

namespace vimora {

namespace {

// checkedWhen is the option value that shows a mark. Keep-scaled passes FALSE because its mark is
// the reverse of stretchOnPaint: turning that from TRUE to FALSE sets the mark. needRescale makes
// the next paint rebuild the kept copy even if the client size is unchanged.
VOID ToggleDrawingOption(BOOL *option, USHORT item, BOOL checkedWhen) {
  *option = !*option;
  SetMenuCheck(item, *option == checkedWhen);
  viewer.needRescale = TRUE;
  WinInvalidateRect(viewer.hwndFrame, NULL, FALSE);
  WinInvalidateRect(viewer.hwndClient, NULL, FALSE);
}

VOID ClearImage(VOID) {
  // A worker may be replacing the image; it never waits for a paint while it owns the mutex.
  DosRequestMutexSem(viewer.hmtxImage, SEM_INDEFINITE_WAIT);
  // The palette, the image and its scaled copy all go under one hold of the mutex that PaintClient
  // also takes, so no paint meets a half-freed image.
  if (viewer.hpalImage != NULLHANDLE) ReleaseImagePalette();
  FreeImageResources(&viewer.hdcImage, &viewer.hpsImage, &viewer.hbmImage);
  FreeImageResources(&viewer.hdcScaled, &viewer.hpsScaled, &viewer.hbmScaled);
  DosReleaseMutexSem(viewer.hmtxImage);
  WinSetWindowText(viewer.hwndFrame, viewer.appTitle);
  WinInvalidateRect(viewer.hwndFrame, NULL, FALSE);
}

VOID ToggleFrameControls(VOID) {
  // The parent is chosen from the old state, so frameHidden is flipped only at the end. Controls
  // moved to HWND_OBJECT disappear from the frame, and WM_UPDATEFRAME then makes the frame lay
  // itself out again.
  HWND parent = viewer.frameHidden ? viewer.hwndFrame : HWND_OBJECT;
  WinSetParent(viewer.hwndTitleBar, parent, FALSE);
  WinSetParent(viewer.hwndSysMenu, parent, FALSE);
  WinSetParent(viewer.hwndMinMax, parent, FALSE);
  WinSetParent(viewer.hwndMenu, parent, FALSE);
  WinSendMsg(viewer.hwndFrame, WM_UPDATEFRAME,
             MPFROMLONG(FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_MINMAX), MPVOID);
  viewer.frameHidden = !viewer.frameHidden;
}

// Steers a running slide show: the flag is written and the step queued before the semaphores
// are posted, under the lock the worker takes to see whether a step waits.
VOID StepSlideShow(USHORT direction) {
  std::lock_guard<std::mutex> hold(viewer.slidePauseLock);
  viewer.slideDirection = direction;
  // Beyond the queue's room a step is dropped: a held key must not run the show on for long.
  if (viewer.slideStepCount < ViewerState::MAX_SLIDE_STEPS)
    viewer.slideSteps[viewer.slideStepCount++] = direction;
  DosPostEventSem(viewer.hevAdvance);
  DosPostEventSem(viewer.hevRun);
}

VOID PauseSlideShow(VOID) {
  {
    // The worker tests and clears slidePaused under the same lock as it passes the pause.
    std::lock_guard<std::mutex> hold(viewer.slidePauseLock);
    if (viewer.slidePaused) {
      DosPostEventSem(viewer.hevRun);  // the worker clears slidePaused and the mark
    } else {
      // Resetting hevRun is what holds the show; it stays reset until a resume, step, load or
      // terminate posts it.
      DosResetEventSem(viewer.hevRun, &viewer.postCount);
      viewer.slidePaused = TRUE;
    }
  }
  // After a resume the worker may not have cleared slidePaused yet; the mark then stays until the
  // worker removes it. The message is sent after the lock is released, so the lock is not held
  // while the menu handles it.
  SetMenuCheck(IDM_PAUSE, viewer.slidePaused);
}

VOID LoadSlideShow(VOID) {
  // Only one show at a time, also for a command that comes before the menus say so.
  if (viewer.slideShowRunning) return;
  FILEDLG fileDlg;
  if (!ShowFileDialog(&fileDlg, "Load a .SLD (Slide) file for a slide show", "*.SLD", NULL))
    return;
  if (!SetSlideFileName(fileDlg.szFullFile)) return;
  // The stop flag and both semaphores are set before the thread starts, so a stop or pause left
  // from an earlier show does not carry over.
  viewer.slideStop = FALSE;
  DosPostEventSem(viewer.hevRun);
  DosPostEventSem(viewer.hevAdvance);
  StartSlideShowThread();
}

VOID TerminateSlideShow(VOID) {
  std::lock_guard<std::mutex> hold(viewer.slidePauseLock);
  if (viewer.slideStop) return;
  viewer.slideStop = TRUE;
  DosPostEventSem(viewer.hevAdvance);
  DosPostEventSem(viewer.hevRun);
}

}  // namespace

VOID ShowInfoDialog(ULONG id) {
  // The id serves twice: as the dialog template to load and as the creation parameter handed to
  // InfoDlgProc.
  WinDlgBox(HWND_DESKTOP, viewer.hwndClient, InfoDlgProc, NULLHANDLE, id, MPFROMLONG(id));
}

MRESULT ClientCommand(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (SHORT1FROMMP(mp1)) {
    case IDM_LOAD:
      LoadFromDialog();
      return (MRESULT)TRUE;
    case IDM_SAVE:
      SaveFromDialog();
      return (MRESULT)TRUE;
    case IDM_SAVERLE:
      ExportRleImage();
      return (MRESULT)TRUE;
    case IDM_LOADSLIDES:
      LoadSlideShow();
      return (MRESULT)TRUE;
    case IDM_ABOUT:
      ShowInfoDialog(IDD_ABOUT);
      return (MRESULT)TRUE;
    case IDM_HELP:
      ShowInfoDialog(IDD_HELP);
      return (MRESULT)TRUE;
    case IDM_KEEPSCALED:
      ToggleDrawingOption(&viewer.stretchOnPaint, IDM_KEEPSCALED, FALSE);
      return (MRESULT)TRUE;
    case IDM_PROPORTIONS:
      ToggleDrawingOption(&viewer.keepProportions, IDM_PROPORTIONS, TRUE);
      return (MRESULT)TRUE;
    case IDM_PALETTE:
      TogglePalette();
      return (MRESULT)TRUE;
    case IDM_CLEAR:
      ClearImage();
      return (MRESULT)TRUE;
    case IDM_NOFRAME:
      ToggleFrameControls();
      return (MRESULT)TRUE;
    case IDM_EXIT:
      WinPostMsg(viewer.hwndClient, WM_CLOSE, MPVOID, MPVOID);
      return (MRESULT)TRUE;
    case IDM_RESUME:
      return (MRESULT)TRUE;
    case IDM_FIT:
    case IDM_ACTUALSIZE:
    case IDM_ZOOMIN:
    case IDM_ZOOMOUT:
    case IDM_SHRINKONLY:
      ViewCommand(SHORT1FROMMP(mp1));
      return (MRESULT)TRUE;
    case IDM_FULLSCREEN:
      ToggleFullScreen();
      return (MRESULT)TRUE;
    case IDM_ANIMATE:
      ToggleAnimate();
      return (MRESULT)TRUE;
    case IDM_RESTART:
      StepSlideShow(SLIDE_RESTART);
      break;
    case IDM_PAUSE:
      PauseSlideShow();
      break;
    case IDM_TERMINATE:
      TerminateSlideShow();
      break;
    case IDM_FORWARD:
      StepSlideShow(SLIDE_FORWARD);
      break;
    case IDM_BACKWARD:
      StepSlideShow(SLIDE_BACKWARD);
      break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT ClientMouse(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_BUTTON1DOWN:
      DragButtonDown(SHORT(SHORT1FROMMP(mp1)), SHORT(SHORT2FROMMP(mp1)));
      [[fallthrough]];
    case WM_BUTTON2DOWN:
      if (viewer.frameHidden && (WinGetKeyState(HWND_DESKTOP, VK_BUTTON1) & 0x8000) &&
          (WinGetKeyState(HWND_DESKTOP, VK_BUTTON2) & 0x8000))
        WinPostMsg(viewer.hwndClient, WM_COMMAND, MPFROMSHORT(IDM_NOFRAME), MPVOID);
      break;
    case WM_BUTTON1DBLCLK:
      StepSlideShow(SLIDE_BACKWARD);
      break;
    case WM_MOUSEMOVE:
      if (DragMouseMove(SHORT(SHORT1FROMMP(mp1)), SHORT(SHORT2FROMMP(mp1)))) return (MRESULT)TRUE;
      break;
    case WM_BUTTON1UP:
      DragButtonUp();
      break;
    case WM_BUTTON2DBLCLK:
      StepSlideShow(SLIDE_FORWARD);
      break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT CloseClient(HWND hwnd) {
  if (DeferCloseForSaves()) return (MRESULT)TRUE;
  if (viewer.usePalette) RestoreDefaultPalette();
  WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
  return (MRESULT)TRUE;
}

}  // namespace vimora
