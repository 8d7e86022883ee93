// The file dialogs' common set-up.
#include <string.h>

#include "fileops/fileops.h"
#include "shell/shell.h"

namespace vimora {

BOOL ShowFileDialog(FILEDLG *fileDlg, PCSZ title, PCSZ initialFile, PFNWP filterProc) {
  memset(fileDlg, 0, sizeof *fileDlg);
  fileDlg->cbSize = FILEDLG_CBSIZE;
  fileDlg->fl = FDS_CENTER | FDS_OPEN_DIALOG;
  fileDlg->pszTitle = (PSZ)title;
  fileDlg->pfnDlgProc = filterProc;
  // At most size minus one bytes are copied, so the last byte keeps the zero from the memset and
  // an overlong pattern is cut short but still ends in a terminator.
  strncpy(fileDlg->szFullFile, initialFile, sizeof fileDlg->szFullFile - 1);
  HWND dialog = WinFileDlg(HWND_DESKTOP, viewer.hwndClient, fileDlg);
  return dialog != NULLHANDLE && fileDlg->lReturn == DID_OK;
}

}  // namespace vimora
