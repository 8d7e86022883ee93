// The Load and Save commands and their background workers.
#include <atomic>
#include <mutex>
#include <stdlib.h>
#include <string.h>

#include "fileops/fileops.h"
#include "host_runtime.h"
#include "image/image.h"
#include "shell/shell.h"
#include "window/window.h"

namespace vimora {

namespace {

// Guards viewer.fileName alone; the image handles are under hmtxImage.
std::mutex fileNameLock;

// Saves started and not yet ended, and whether a close waits for them.
std::atomic<int> savesRunning{0};
std::atomic<bool> closeWaiting{false};

const char kNameTooLong[] = "File name too long (more than 159 characters):  <";
const char kNoWorker[] = "Could not start a thread for file:  <";

typedef VOID (*WorkerFunction)(PVOID);

// The common path of both commands after their dialog.
BOOL StartWorker(PCSZ fileText, WorkerFunction worker) {
  if (strlen(fileText) >= FILE_NAME_SIZE) {
    // Cutting the name could read or overwrite another file.
    ShowFileError(MSG_OPEN_FAILED, kNameTooLong, fileText);
    return FALSE;
  }
  WorkerRequest *request = (WorkerRequest *)calloc(1, sizeof(WorkerRequest));
  PSZ name = strdup(fileText);
  if (request == NULL || name == NULL) {
    free(request);
    free(name);
    ShowError(worker == LoadThread ? MSG_NO_LOAD_MEMORY : MSG_NO_BITS_MEMORY, NULL);
    return FALSE;
  }
  StoreFileName(fileText);
  request->hwndOwner = viewer.hwndClient;
  request->pszName = name;
  request->reserved = 0;
  // Taken now, on the main thread: saves take effect in the order they were asked for.
  if (worker == SaveThread) {
    request->ticket = DosTakeReplacementTicket();
    savesRunning++;
  }
  if (_beginthread(worker, NULL, 32768, request) == -1) {
    if (worker == SaveThread) savesRunning--;
    free(name);
    free(request);
    ShowFileError(MSG_OPEN_FAILED, kNoWorker, fileText);
    return FALSE;
  }
  return TRUE;
}

// The queue goes before the anchor block it was created under.
VOID EndWorker(WorkerRequest *request, HAB hab, HMQ hmq) {
  free(request->pszName);
  free(request);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

}  // namespace

VOID StoreFileName(PCSZ name) {
  std::lock_guard<std::mutex> hold(fileNameLock);
  strncpy(viewer.fileName, name, sizeof viewer.fileName - 1);
  viewer.fileName[sizeof viewer.fileName - 1] = '\0';
}

VOID CopyFileName(PSZ buffer, size_t size) {
  std::lock_guard<std::mutex> hold(fileNameLock);
  // size must be at least 1: zero would wrap in size - 1. strncpy adds no terminator when it cuts,
  // so the next line sets one.
  strncpy(buffer, viewer.fileName, size - 1);
  buffer[size - 1] = '\0';
}

VOID ReportLoadFailure(ULONG id, PCSZ name) {
  if (id == MSG_OPEN_FAILED)
    ShowFileError(id, LOADING_PREFIX, name);
  else
    ShowError(id, NULL);
}

BOOL StartLoadWorker(PCSZ fileText) { return StartWorker(fileText, LoadThread); }

BOOL StartSaveWorker(PCSZ fileText) { return StartWorker(fileText, SaveThread); }

VOID LoadThread(PVOID argument) {
  WorkerRequest *request = (WorkerRequest *)argument;
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  // LoadImage takes hmtxImage only to put the new image in place, after reading the file.
  ULONG id = LoadImage(request->pszName, &hab, &viewer.hdcImage, &viewer.hpsImage,
                       &viewer.hbmImage, TRUE);
  if (id == 0) {
    viewer.needRescale = TRUE;
    WinInvalidateRect(request->hwndOwner, NULL, FALSE);
    WinUpdateWindow(request->hwndOwner);
    SetShownImageTitle(viewer.hwndFrame);
    WinPostMsg(request->hwndOwner, WM_PICTURELOADED, MPVOID, MPVOID);
  } else {
    ReportLoadFailure(id, request->pszName);
  }
  EndWorker(request, hab, hmq);
}

VOID SaveThread(PVOID argument) {
  WorkerRequest *request = (WorkerRequest *)argument;
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  // SaveImageFile holds hmtxImage while it reads the image, not while it writes the file.
  ULONG id = SaveImageFileInOrder(request->pszName, request->ticket, &viewer.hpsImage,
                                  &viewer.hbmImage, TRUE);
  if (id != 0) ShowError(id, NULL);
  HWND owner = request->hwndOwner;
  EndWorker(request, hab, hmq);
  if (--savesRunning == 0 && closeWaiting) WinPostMsg(owner, WM_CLOSE, MPVOID, MPVOID);
}

BOOL DeferCloseForSaves(VOID) {
  // The flag first: a save ending after it is set closes the viewer again itself.
  if (closeWaiting.exchange(true)) return FALSE;
  if (savesRunning == 0) return FALSE;
  WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
  return TRUE;
}

VOID LoadFromDialog(VOID) {
  FILEDLG fileDlg;
  if (ShowFileDialog(&fileDlg, "Source Bitmap Selection", "*", FileFilterDlgProc))
    StartLoadWorker(fileDlg.szFullFile);
}

VOID SaveFromDialog(VOID) {
  FILEDLG fileDlg;
  // The worker's name comes from the dialog, never back out of fileName, which a running slide
  // show rewrites. Declining to replace a file goes back to the dialog, at the name chosen.
  char initial[sizeof fileDlg.szFullFile] = "*";
  while (ShowFileDialog(&fileDlg, "Save Bitmap Selection", initial, FileFilterDlgProc)) {
    if (ConfirmReplace(fileDlg.szFullFile)) {
      StartSaveWorker(fileDlg.szFullFile);
      return;
    }
    strcpy(initial, fileDlg.szFullFile);
  }
}

}  // namespace vimora
