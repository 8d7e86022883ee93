// The Load and Save commands and their background workers.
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

std::mutex fileNameLock;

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
  if (_beginthread(worker, NULL, 32768, request) == -1) {
    free(name);
    free(request);
    ShowFileError(MSG_OPEN_FAILED, kNoWorker, fileText);
    return FALSE;
  }
  return TRUE;
}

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
  DosRequestMutexSem(viewer.hmtxImage, SEM_INDEFINITE_WAIT);
  ULONG id = LoadImage(request->pszName, &hab, &viewer.hdcImage, &viewer.hpsImage,
                       &viewer.hbmImage, TRUE);
  DosReleaseMutexSem(viewer.hmtxImage);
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
  ULONG id = SaveImageFile(request->pszName, &viewer.hpsImage, &viewer.hbmImage, TRUE);
  if (id != 0) ShowError(id, NULL);
  EndWorker(request, hab, hmq);
}

VOID LoadFromDialog(VOID) {
  FILEDLG fileDlg;
  if (ShowFileDialog(&fileDlg, "Source Bitmap Selection", "*", FileFilterDlgProc))
    StartLoadWorker(fileDlg.szFullFile);
}

VOID SaveFromDialog(VOID) {
  FILEDLG fileDlg;
  // The worker's name comes from the dialog, never back out of fileName, which a running slide
  // show rewrites.
  if (ShowFileDialog(&fileDlg, "Save Bitmap Selection", "*", FileFilterDlgProc))
    StartSaveWorker(fileDlg.szFullFile);
}

}  // namespace vimora
