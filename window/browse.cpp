// Browsing: the list of pictures the arrow keys, Page Up/Down, Home/End and the wheel step
// through outside a slide show. A list from one picture is its folder's pictures in natural
// order, read again at every step, so files added, removed or renamed meanwhile are seen.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fileops/fileops.h"
#include "host_runtime.h"
#include "image/image.h"
#include "shell/shell.h"
#include "window/window.h"

namespace vimora {

namespace {

const ULONG kWorkerStack = 32768;

// What a step's worker tries, in order, until one picture loads.
struct BrowseRequest {
  std::vector<std::string> names;
  std::vector<LONG> places;  // each name's place in browseNames
};

BOOL IsDigit(char c) { return c >= '0' && c <= '9'; }

// The current drive and directory as a prefix for relative names ("C:\home\ann\").
std::string CurrentDirectoryPrefix(VOID) {
  ULONG disk = 3, logical = 0;
  DosQueryCurrentDisk(&disk, &logical);
  std::string prefix(1, char('A' + disk - 1));
  prefix += ":\\";
  char dir[1024];
  ULONG room = sizeof dir;
  if (DosQueryCurrentDir(0, (PBYTE)dir, &room) == NO_ERROR && dir[0] != '\0') {
    prefix += dir;
    prefix += '\\';
  }
  return prefix;
}

std::string FullyQualified(const std::string &name, const std::string &prefix) {
  if (name.size() >= 3 && name[1] == ':' && name[2] == '\\') return name;
  if (!name.empty() && name[0] == '\\') return prefix.substr(0, 2) + name;
  return prefix + name;
}

std::string FolderOf(const std::string &name) {
  size_t slash = name.find_last_of('\\');
  return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

// The folder's pictures (names the codec knows by their extension), in natural order; FALSE
// when folder is no directory.
BOOL ListFolderPictures(const std::string &folder, std::vector<std::string> *pictures) {
  pictures->clear();
  PVOID block = NULL;
  ULONG count = 0;
  if (DosListFiles(folder.c_str(), &block, &count) != NO_ERROR) return FALSE;
  const char *name = (const char *)block;
  for (ULONG i = 0; i < count; i++, name += strlen(name) + 1)
    if (IsKnownImageName(name)) pictures->push_back(folder + "\\" + name);
  if (block != NULL) DosFreeMem(block);
  std::sort(pictures->begin(), pictures->end(), [](const std::string &a, const std::string &b) {
    return NaturalCompare(a.c_str(), b.c_str()) < 0;
  });
  return TRUE;
}

// The place of name in the list: exact spelling first, then ignoring case; -1 when absent.
LONG PlaceOf(const std::string &name) {
  for (size_t i = 0; i < viewer.browseNames.size(); i++)
    if (viewer.browseNames[i] == name) return (LONG)i;
  for (size_t i = 0; i < viewer.browseNames.size(); i++)
    if (stricmp(viewer.browseNames[i].c_str(), name.c_str()) == 0) return (LONG)i;
  return -1;
}

// The shown picture's name as loaded, without codec options.
std::string ShownPictureName(VOID) {
  DosRequestMutexSem(viewer.hmtxImage, SEM_INDEFINITE_WAIT);
  std::string name = viewer.hbmImage != NULLHANDLE ? shownImageName : "";
  DosReleaseMutexSem(viewer.hmtxImage);
  size_t comma = name.find(',');
  if (comma != std::string::npos) name.resize(comma);
  return name;
}

// Reads the folder again and puts the shown picture in its place. When it has gone, the
// place is where it would sort, and *gone says so: the next step goes to the picture there.
VOID RescanFolder(BOOL *gone) {
  *gone = FALSE;
  if (viewer.browseFolder.empty() || viewer.browseNames.empty()) return;
  std::string shown = viewer.browseNames[viewer.browseCurrent];
  std::vector<std::string> pictures;
  if (!ListFolderPictures(viewer.browseFolder, &pictures)) return;
  viewer.browseNames.swap(pictures);
  LONG place = PlaceOf(shown);
  if (place >= 0) {
    viewer.browseCurrent = (ULONG)place;
    return;
  }
  *gone = TRUE;
  size_t at = 0;
  while (at < viewer.browseNames.size() &&
         NaturalCompare(viewer.browseNames[at].c_str(), shown.c_str()) < 0)
    at++;
  viewer.browseCurrent = (ULONG)at;
}

LONG lastDirection = 1;  // +1 forward, -1 backward: which neighbour is read first

// Once the shown picture is painted, its neighbours in the list are read ahead: from the first
// step on, so a viewer that is only looking at one picture reads nothing more.
VOID PrepareNeighbours(VOID) {
  std::vector<std::string> texts;
  const LONG n = (LONG)viewer.browseNames.size();
  if (n > 1 && !viewer.slideShowRunning && viewer.browseStepped) {
    DosRequestMutexSem(viewer.hmtxImage, SEM_INDEFINITE_WAIT);
    const uint64_t bitmapBytes = (uint64_t)ImageStride((ULONG)viewer.imageWidth, 24) * (uint64_t)viewer.imageHeight;
    DosReleaseMutexSem(viewer.hmtxImage);
    for (LONG place : ReadAheadPlaces((LONG)viewer.browseCurrent, n, lastDirection, bitmapBytes))
      texts.push_back(viewer.browseNames[(size_t)place]);
  }
  PrepareReads(texts);
}

VOID BrowseThread(PVOID argument) {
  BrowseRequest *request = (BrowseRequest *)argument;
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  LONG shown = -1;
  for (size_t i = 0; i < request->names.size() && shown < 0; i++) {
    CHAR name[FILE_NAME_SIZE];
    if (request->names[i].size() >= sizeof name) {
      ShowFileError(MSG_OPEN_FAILED, "File name too long (more than 159 characters):  <",
                    request->names[i].c_str());
      continue;
    }
    strcpy(name, request->names[i].c_str());
    DosRequestMutexSem(viewer.hmtxImage, SEM_INDEFINITE_WAIT);
    ULONG id = LoadImage(name, &hab, &viewer.hdcImage, &viewer.hpsImage, &viewer.hbmImage, TRUE);
    DosReleaseMutexSem(viewer.hmtxImage);
    if (id != 0) {
      ReportLoadFailure(id, name);
      continue;
    }
    StoreFileName(name);
    viewer.needRescale = TRUE;
    WinInvalidateRect(viewer.hwndClient, NULL, FALSE);
    WinUpdateWindow(viewer.hwndClient);
    shown = request->places[i];
  }
  WinPostMsg(viewer.hwndClient, WM_BROWSESHOWN, MPFROMLONG(shown), MPVOID);
  delete request;
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

}  // namespace

int NaturalCompare(PCSZ a, PCSZ b) {
  PCSZ a0 = a, b0 = b;
  int zeros = 0;  // the first difference in leading zeros: img01 after img1, all else equal
  while (*a != '\0' && *b != '\0') {
    if (IsDigit(*a) && IsDigit(*b)) {
      PCSZ za = a, zb = b;
      while (*a == '0') a++;
      while (*b == '0') b++;
      PCSZ sa = a, sb = b;
      while (IsDigit(*a)) a++;
      while (IsDigit(*b)) b++;
      size_t la = (size_t)(a - sa), lb = (size_t)(b - sb);
      if (la != lb) return la < lb ? -1 : 1;
      int c = memcmp(sa, sb, la);
      if (c != 0) return c < 0 ? -1 : 1;
      if (zeros == 0 && sa - za != sb - zb) zeros = (sa - za) < (sb - zb) ? -1 : 1;
      continue;
    }
    int ca = tolower((unsigned char)*a), cb = tolower((unsigned char)*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    a++;
    b++;
  }
  if (*a != '\0' || *b != '\0') return *a != '\0' ? 1 : -1;
  if (zeros != 0) return zeros;
  int c = strcmp(a0, b0);  // the same but for case: still one order
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

VOID CollectBrowseNames(int argc, char **argv) {
  viewer.browseNames.clear();
  viewer.browseFolder.clear();
  viewer.browseCurrent = 0;
  std::string prefix = CurrentDirectoryPrefix();
  for (int i = 1; i < argc; i++) {
    if (argv[i] == NULL || argv[i][0] == '/' || argv[i][0] == '\0') continue;
    std::string name = argv[i];
    // Leading and trailing blanks go, as LoadImage trims the start file.
    while (!name.empty() && name.back() == ' ') name.pop_back();
    size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    viewer.browseNames.push_back(FullyQualified(name.substr(first), prefix));
  }
}

VOID OpenStartFolder(PSZ *startFile) {
  if (viewer.browseNames.size() != 1) return;
  std::string folder = viewer.browseNames[0];
  while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  std::vector<std::string> pictures;
  if (!ListFolderPictures(folder, &pictures)) return;  // a file: its folder comes once shown
  viewer.browseFolder = folder;
  viewer.browseNames.swap(pictures);
  viewer.browseCurrent = 0;
  if (viewer.browseNames.empty()) return;  // the folder itself fails to open, as any name does
  static CHAR first[FILE_NAME_SIZE];
  strncpy(first, viewer.browseNames[0].c_str(), sizeof first - 1);
  *startFile = first;
}

VOID SetBrowseTitle(VOID) {
  char title[TITLE_LENGTH + 32];
  DosRequestMutexSem(viewer.hmtxImage, SEM_INDEFINITE_WAIT);
  BOOL shown = viewer.hbmImage != NULLHANDLE;
  if (shown)
    FormatImageTitle(title, shownImageName, viewer.imageBitCount, viewer.imageWidth,
                     viewer.imageHeight);
  DosReleaseMutexSem(viewer.hmtxImage);
  if (!shown) return;
  if (viewer.browseStepped && viewer.browseNames.size() > 1) {
    char place[32];
    sprintf(place, "  (%lu/%lu)", (unsigned long)viewer.browseCurrent + 1,
            (unsigned long)viewer.browseNames.size());
    strcat(title, place);
  }
  WinSetWindowText(viewer.hwndFrame, title);
}

namespace {

// The list for a picture just shown under name (fully qualified).
VOID PlaceShownPicture(const std::string &name) {
  LONG place = PlaceOf(name);
  if (place < 0 || !viewer.browseFolder.empty() || viewer.browseNames.size() <= 1) {
    // One picture given: its folder, read now (a list from the command line stays as given).
    std::string folder = FolderOf(name);
    std::vector<std::string> pictures;
    if (!folder.empty() && ListFolderPictures(folder, &pictures)) {
      viewer.browseFolder = folder;
      viewer.browseNames.swap(pictures);
    } else {
      viewer.browseFolder.clear();
      viewer.browseNames.assign(1, name);
    }
    place = PlaceOf(name);
    if (place < 0) {
      viewer.browseNames.insert(viewer.browseNames.begin(), name);
      place = 0;
    }
  }
  viewer.browseCurrent = (ULONG)place;
  // Until the user steps, the title is exactly the one the load gave.
  if (viewer.browseStepped) SetBrowseTitle();
  PrepareNeighbours();
}

}  // namespace

std::vector<LONG> ReadAheadPlaces(LONG current, LONG n, LONG direction, uint64_t bitmapBytes) {
  std::vector<LONG> places;
  if (n < 2) return places;
  places.push_back(((current + direction) % n + n) % n);
  const LONG behind = ((current - direction) % n + n) % n;
  if (behind != places[0] && 3 * bitmapBytes <= kBothNeighboursBytes) places.push_back(behind);
  return places;
}

VOID BrowseStartShown(VOID) {
  // A lone picture's list is its folder (its name as given, before the load changed the
  // current directory); a folder's list, or the command line's, is there already.
  if (viewer.browseNames.size() == 1 && viewer.browseFolder.empty())
    PlaceShownPicture(viewer.browseNames[0]);
}

VOID BrowsePictureShown(VOID) {
  if (viewer.slideShowRunning) return;
  std::string name = ShownPictureName();
  if (!name.empty()) PlaceShownPicture(FullyQualified(name, CurrentDirectoryPrefix()));
}

VOID BrowseStep(LONG how) {
  if (viewer.slideShowRunning) return;
  if (viewer.browseLoading) {
    // One step waits; later ones replace it, so held keys never queue reads.
    viewer.browsePending = how;
    return;
  }
  BOOL gone = FALSE;
  RescanFolder(&gone);
  const LONG n = (LONG)viewer.browseNames.size();
  if (n == 0) return;
  const LONG current = (LONG)viewer.browseCurrent;
  // The order in which pictures are tried: the target first, then on in the direction of travel.
  LONG start = 0, step = 1;
  switch (how) {
    case BROWSE_NEXT: start = gone ? current : current + 1; lastDirection = 1; break;
    case BROWSE_PREVIOUS: start = current - 1; step = -1; lastDirection = -1; break;
    case BROWSE_FIRST: start = 0; break;
    case BROWSE_LAST: start = n - 1; step = -1; break;
    default: return;
  }
  BrowseRequest *request = new BrowseRequest;
  for (LONG k = 0; k < n; k++) {
    LONG place = ((start + k * step) % n + n) % n;
    if (place == current && !gone) break;  // back at the shown picture
    request->names.push_back(viewer.browseNames[(size_t)place]);
    request->places.push_back(place);
  }
  if (request->names.empty()) {
    delete request;
    return;
  }
  viewer.browseLoading = TRUE;
  viewer.browseStepped = TRUE;
  if (_beginthread(BrowseThread, NULL, kWorkerStack, request) == -1) {
    viewer.browseLoading = FALSE;
    delete request;
  }
}

VOID BrowseStepDone(LONG place) {
  viewer.browseLoading = FALSE;
  if (place >= 0 && (size_t)place < viewer.browseNames.size()) {
    viewer.browseCurrent = (ULONG)place;
    if (!viewer.slideShowRunning) SetBrowseTitle();
  }
  LONG pending = viewer.browsePending;
  viewer.browsePending = 0;
  if (pending != 0)
    BrowseStep(pending);
  else
    PrepareNeighbours();
}

}  // namespace vimora
