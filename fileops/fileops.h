// File operations: the file dialogs and the type filter, the load and save workers, writing
// through the codec, the RLE export. One section per source file.
#pragma once

#include <stddef.h>

#include "host.h"

namespace vimora {

// ---- file_dialogs.cpp -------------------------------------------------------------------

// Shows the standard file dialog owned by the client window, on the calling (main) thread, with
// the record cleared and then set up with title, initial pattern and filter procedure (null: the
// standard one). TRUE only when the dialog ran and ended with OK; fileDlg->szFullFile then holds
// the chosen fully qualified name.
BOOL ShowFileDialog(FILEDLG *fileDlg, PCSZ title, PCSZ initialFile, PFNWP filterProc);

// ---- file_filter.cpp --------------------------------------------------------------------

// Longest extension kept in the list; a longer one cannot be a known type's and is skipped.
enum { MAX_EXTENSION_LENGTH = 31 };

// The image dialogs' procedure: FDM_FILTER lists only names whose extension the codec knows.
// Builds the extension list on its first call of the run.
MRESULT EXPENTRY FileFilterDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Whether name's extension is one the codec knows (the filter's test). Main thread only.
BOOL IsKnownImageName(PCSZ name);
// A heap copy of text up to its first blank or terminator; null when that is longer than
// MAX_EXTENSION_LENGTH characters or no memory is left.
PSZ DupToken(PCSZ text);

// ---- workers.cpp ------------------------------------------------------------------------

// Handed to a load or save worker, which frees pszName and the record.
struct WorkerRequest {
  HWND hwndOwner;
  PSZ pszName;
  ULONG reserved;
  ULONG ticket;  // a save's place in the order of saves asked for (DosTakeReplacementTicket)
};

// fileName is written by the dialog commands and the slide show and read by the RLE export on
// other threads: these copy it in and out under one lock. StoreFileName cuts a name that does
// not fit (callers refuse such names first).
VOID StoreFileName(PCSZ name);
VOID CopyFileName(PSZ buffer, size_t size);

// What the Load command does once its dialog returns a name: the name goes into fileName and a
// load worker starts on it. A name longer than fileName holds, or a worker that cannot start, is
// reported and starts nothing. TRUE when the worker started.
BOOL StartLoadWorker(PCSZ fileText);
// The same for the Save command, with the save worker.
BOOL StartSaveWorker(PCSZ fileText);

// The load worker's second report of a failed load (LoadImage made the first): the name for a
// file that cannot be opened, else the message alone.
VOID ReportLoadFailure(ULONG id, PCSZ name);

VOID LoadThread(PVOID request);
VOID SaveThread(PVOID request);

// Closing the viewer while a save still writes would lose it. TRUE when the close must wait: the
// pointer shows the wait, and the last save to end closes the viewer again. A close asked for
// while waiting goes ahead at once (the unfinished file is removed as the process exits).
BOOL DeferCloseForSaves(VOID);

// The File menu's Load and Save commands: the dialog, then the worker.
VOID LoadFromDialog(VOID);
VOID SaveFromDialog(VOID);

// ---- save_image.cpp ---------------------------------------------------------------------

// Writes the image in *phbm (selected in *phps) to the file text's name in the type the codec
// gives that name, with the options after its first comma. The text is cut and trimmed in place.
// The image is read under hmtxImage, which is released before the file is written; the file is
// written beside an existing one and replaces it only when complete. Returns 0 or a message
// identifier 16 to 24.
ULONG SaveImageFile(PSZ fileText, HPS *phps, HBITMAP *phbm, BOOL showWait);
// The same with the save's place in the order of saves asked for: of saves to one file, the one
// asked for last is the one that stays, whichever finishes first.
ULONG SaveImageFileInOrder(PSZ fileText, ULONG ticket, HPS *phps, HBITMAP *phbm, BOOL showWait);

// Whether the Save command may write to the chosen file text: TRUE when its file does not exist
// yet, or when the user answers Yes to "<NAME> already exists. Replace it?".
BOOL ConfirmReplace(PCSZ fileText);

// ---- rle_export.cpp ---------------------------------------------------------------------

// The image's header, colour table and bits (RLE8 for 8 bits per pel, RLE4 for 4, else
// uncompressed) in one block from DosAllocMem, header first with cbFix 64; null when the image
// cannot be had. The caller owns hmtxImage and frees the block with DosFreeMem.
PBYTE CaptureRleImage(HBITMAP hbm, HPS hps, HAB hab);
// Colour-table entries that go with a header: cclrUsed, else 2^bits up to 8 bits, else none.
ULONG RleColorCount(const BITMAPINFOHEADER2 *header);
// Bytes of information header written for a header: the last non-zero field decides, at least
// 40 (the length every reader takes).
ULONG BmpInfoHeaderLength(const BITMAPINFOHEADER2 *header);
// The RLE file's name for a source name (options after a comma dropped): its base name with the
// extension RLE, in its directory, which becomes current with its drive. A heap string, or null
// when no name can be made (nothing to name, too long, a host service failing).
PSZ MakeRleFileName(PCSZ source);
// Writes the block as a BMP file; TRUE when every byte reached the file.
BOOL WriteBmpFile(PBYTE block, PCSZ fileName, USHORT type, SHORT xHotspot, SHORT yHotspot);
// The "Save a RLE bitmap..." command.
VOID ExportRleImage(VOID);

}  // namespace vimora
