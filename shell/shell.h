// The application shell: the one process-wide state record, the start options, the command
// line, and the helpers every subsystem shares. One section per source file.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "host.h"

namespace vimora {

// ---- viewer_state.cpp -------------------------------------------------------------------

// Sizes of the text buffers, terminator included.
enum { FILE_NAME_SIZE = 160, ERROR_TEXT_SIZE = 232, MAX_EXTENSIONS = 100 };

// Where a slide show goes next (slideDirection and the steps given).
enum : USHORT { SLIDE_FORWARD = 0, SLIDE_BACKWARD = 1, SLIDE_RESTART = 2 };

// Everything the program's operations and threads share. One instance (`viewer`), static
// lifetime; operations use its fields directly. Image objects are guarded by hmtxImage.
struct ViewerState {
  // Settings.
  PCSZ appTitle = "Vimora File Displayer";
  PCSZ readOptions = "errok";        // codec read options when a file text names none
  BOOL usePalette = TRUE;
  BOOL keepProportions = TRUE;
  BOOL stretchOnPaint = FALSE;       // TRUE: no kept copy, every paint stretches
  BOOL quietErrors = FALSE;          // TRUE: errors sound the alarm only
  DEVOPENSTRUC memoryDcData = {nullptr, "MEMORY", nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr};

  // Windows and start-up values.
  HAB hab = NULLHANDLE;
  HMQ hmqMain = NULLHANDLE;
  QMSG qmsg = {};
  HWND hwndFrame = NULLHANDLE;
  HWND hwndClient = NULLHANDLE;
  HWND hwndTitleBar = NULLHANDLE;    // the four frame controls, saved for frameless mode
  HWND hwndSysMenu = NULLHANDLE;
  HWND hwndMinMax = NULLHANDLE;
  HWND hwndMenu = NULLHANDLE;
  BOOL frameHidden = FALSE;
  PSZ startFile = nullptr;           // points into the argument vector

  // Display and image objects.
  HDC hdcWindow = NULLHANDLE;
  HPS hpsWindow = NULLHANDLE;
  BOOL devicePalette = FALSE;
  HDC hdcImage = NULLHANDLE;         // the image at full size; hbmImage null: no image
  HPS hpsImage = NULLHANDLE;
  HBITMAP hbmImage = NULLHANDLE;
  LONG imageWidth = 0;
  LONG imageHeight = 0;
  USHORT imageBitCount = 0;
  HPAL hpalImage = NULLHANDLE;
  BOOL paletteDirty = FALSE;
  BOOL monochromeImage = FALSE;
  ULONG backgroundColor = 0;         // 0x00RRGGBB of the first colour-table entry
  HDC hdcScaled = NULLHANDLE;        // the kept scaled copy
  HPS hpsScaled = NULLHANDLE;
  HBITMAP hbmScaled = NULLHANDLE;
  SIZEL scaledSize = {0, 0};
  // Set by workers after they release the mutex and read by the paint: atomic, not a race.
  std::atomic<BOOL> needRescale{FALSE};

  // File operations.
  CHAR fileName[FILE_NAME_SIZE] = {};
  CHAR errorText[ERROR_TEXT_SIZE] = {};
  BOOL extensionListPending = TRUE;
  ULONG extensionCount = 0;
  PSZ extensions[MAX_EXTENSIONS] = {};
  ULONG maxPathLength = 0;

  // Slide show. The three control words are shared by the main thread and the worker without a
  // lock; atomics make that well defined.
  CHAR slideFileName[FILE_NAME_SIZE] = {};
  std::atomic<BOOL> slideStop{FALSE};
  std::atomic<BOOL> slidePaused{FALSE};
  std::atomic<USHORT> slideDirection{SLIDE_FORWARD};  // SLIDE_*
  // Pause and the worker's pass of the pause test and clear slidePaused under this lock, so a
  // Pause given just as the worker goes on is never lost.
  std::mutex slidePauseLock;
  // Steps (SLIDE_*) given and not yet taken, oldest first, guarded by
  // slidePauseLock: the worker takes each once the slide in hand is drawn, so a command given
  // while a slide loads is never lost, and each of several commands moves one slide.
  enum { MAX_SLIDE_STEPS = 32 };
  USHORT slideSteps[MAX_SLIDE_STEPS] = {};
  ULONG slideStepCount = 0;
  // TRUE from the moment a show is started until its worker has ended: only one show runs.
  std::atomic<BOOL> slideShowRunning{FALSE};
  ULONG postCount = 0;               // receives reset counts; read by nobody
  HMTX hmtxImage = NULLHANDLE;
  HEV hevRun = NULLHANDLE;
  HEV hevAdvance = NULLHANDLE;

  // Browsing (main thread only): the pictures the arrows step through, outside a slide show.
  std::vector<std::string> browseNames;  // fully qualified host names
  ULONG browseCurrent = 0;               // the shown one's place in browseNames
  std::string browseFolder;              // not empty: the list is this folder's pictures
  BOOL browseLoading = FALSE;            // a step's worker runs
  LONG browsePending = 0;                // a step asked for while one ran (BROWSE_*), 0: none
  BOOL browseStepped = FALSE;            // the user has stepped: titles show the place

  // The view (main thread only; the paint reads it under hmtxImage).
  LONG viewMode = 0;                     // VIEW_FIT or VIEW_ZOOM
  LONG zoomStep = 0;                     // the scale is 2^(zoomStep / 2): 0 is actual size
  double viewCenterX = 0, viewCenterY = 0;  // image point (pels, lower-left origin) at the client centre
  BOOL shrinkOnly = FALSE;               // Fit never enlarges beyond actual size
  HBITMAP viewBitmap = NULLHANDLE;       // the image the view belongs to; another starts in Fit
  BOOL animate = TRUE;                   // animated pictures play (View menu, Animate)
};

extern ViewerState viewer;

// ---- command_line.cpp -------------------------------------------------------------------

enum : ULONG {
  START_POSITION = 0x0001,
  START_ICONIZE = 0x0400,
  START_ZOOM = 0x0800,
  START_IMAGE = 0x2000,
  START_SLIDES = 0x4000,
};

// Initial frame rectangle (desktop pels, lower-left origin) and the start flags.
struct StartOptions {
  LONG x;
  LONG y;
  LONG cx;
  LONG cy;
  ULONG flags;
};

// Turns the arguments into the start flags: upper-cases each argument in place, sets *startFile
// to the leftmost file name (or null), overwrites the rectangle fields of *start that /X /Y /W /H
// give (leftmost wins; start->flags is not touched) and flips or sets the option fields of
// `viewer`.
ULONG ParseCommandLine(int argc, char **argv, PSZ *startFile, StartOptions *start);

// ---- text.cpp ---------------------------------------------------------------------------

// Trims blanks (character 32 only) from both ends in place. Returns text, or null when nothing
// is left (text is then empty).
PSZ TrimBlanks(PSZ text);

// A decimal value by the atoi rules (white space, a sign, digits), wrapping on overflow instead
// of leaving it undefined.
LONG DecimalValue(const char *text);

// ---- files.cpp --------------------------------------------------------------------------

// Opens a host path for reading when it is a regular file; a named pipe, a device or a folder
// is refused (-1, errno EINVAL) at once, without waiting on it. *size (if given) receives the
// file's size. Returns the descriptor, which the caller closes with hostrt::close.
int OpenRegularFile(PCSZ name, long long *size);
// Whether name is a regular file that can be opened for reading.
BOOL IsRegularFile(PCSZ name);

// ---- usage.cpp --------------------------------------------------------------------------

// Answers --help and --version (on standard output) and an unknown --long option (an error,
// with the usage on standard error) before any window exists. Returns the exit status, or -1
// when no argument is such an option and start-up goes on.
int AnswerConventionalOptions(int argc, char **argv);

// ---- main.cpp ---------------------------------------------------------------------------

// The program's entry, called by the runtime start-up with arguments in host form.
int main(int argc, char **argv, char **envp);

// ---- Room for the viewer engineer: message identifiers, ShowError, AddSwitchEntry, the
// ---- error maps and the rest of start-up and error reporting (main.cpp, errors.cpp). ------

// ---- main.cpp (start-up) -----------------------------------------------------------------

// Puts the frame into the task list under title (at most 63 characters).
VOID AddSwitchEntry(HWND hwndFrame, HPOINTER hwndIcon, PCSZ title);

// ---- info_dialog.cpp --------------------------------------------------------------------

// The dialog procedure of the About and Help dialogs; the creation parameter is the dialog's
// identifier.
MRESULT EXPENTRY InfoDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---- errors.cpp -------------------------------------------------------------------------

// Identifiers of the program's message table (0 is success).
enum : ULONG {
  MSG_OPEN_FAILED = 1,          // "Error opening file!"
  MSG_NOT_A_BITMAP = 2,
  MSG_NO_BITMAP_RESOURCES = 3,  // "Could not create bitmap resources!"
  MSG_NO_LOAD_MEMORY = 4,
  MSG_UNKNOWN_BITCOUNT = 5,
  MSG_UNKNOWN_FORMAT = 16,
  MSG_WRITE_NOT_SUPPORTED = 17,
  MSG_NO_BITMAP_INFO = 18,
  MSG_FORMAT_MISMATCH = 19,
  MSG_NO_BITS_MEMORY = 20,
  MSG_NO_COLOR_TABLE = 21,
  MSG_NO_BITS = 22,
  MSG_WRITE_FORMAT_FAILED = 23,
  MSG_WRITE_OPEN_FAILED = 24,
  MSG_NO_SLIDE_THREAD = 30,
};

// Result codes of reading (ReadImageFile) and writing (gbm_write) to message identifiers.
extern const ULONG loadErrorMessages[9];
extern const ULONG writeErrorMessages[9];

// Reports a failure: warning alarm, then (unless quietErrors) a message box with text, or with
// message id when text is null. Returns 0 when boxes are off, else the box's result.
ULONG ShowError(ULONG id, PCSZ text);

// Composes prefix, name and ">" into errorText and reports it with id. The text is composed
// under a lock and shown from a private copy, so two threads failing at once never mix their
// texts; a name too long for the buffer is shown shortened, keeping its end.
ULONG ShowFileError(ULONG id, PCSZ prefix, PCSZ name);

// Appends text to buffer, using at most room characters: a longer text becomes "..." and its
// end (where a file name is). room must be at least 4.
VOID AppendKeepingEnd(PSZ buffer, PCSZ text, size_t room);

// The two prefixes of composed texts (two blanks after the colon).
#define LOADING_PREFIX "Error loading file:  <"
#define SAVING_PREFIX "Error saving file:  <"

}  // namespace vimora
