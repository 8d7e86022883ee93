// File operations: the file dialogs and the type filter, the load and save workers, writing
// through the codec, the RLE export. One section per source file.
#pragma once

#include "host.h"

namespace vimora {

// ---- file_dialogs.cpp -------------------------------------------------------------------

// Shows the standard file dialog owned by the client window, on the calling (main) thread, with
// the record cleared and then set up with title, initial pattern and filter procedure (null: the
// standard one). TRUE only when the dialog ran and ended with OK; fileDlg->szFullFile then holds
// the chosen fully qualified name.
BOOL ShowFileDialog(FILEDLG *fileDlg, PCSZ title, PCSZ initialFile, PFNWP filterProc);

}  // namespace vimora
