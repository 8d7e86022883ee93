// Reads made ahead: the pictures beside the shown one in the browse list are read on a thread
// of their own once it is painted, so that a step to one of them skips the decode. At most two
// wait, only while the free memory the load check asks for is there, and only for the file as
// it was read (a file changed since is read again).
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "image/image.h"
#include "shell/shell.h"

namespace vimora {

using hostrt::close;
using hostrt::free;
using hostrt::open;

namespace {

const size_t kMostPrepared = 2;

struct Prepared {
  std::string text;
  struct stat stamp;
  GbmImageHeader header;
  GbmPaletteEntry palette[256];
  BYTE *pixels = NULL;
  ~Prepared() { free(pixels); }
};

// Shared with the reading thread, which may still wait on it while the process ends: never
// destroyed (a condition variable destroyed under a waiter blocks the exit).
struct Shared {
  std::mutex lock;
  std::condition_variable wake;
  std::vector<std::string> wanted;   // what to read next, first first
  std::vector<std::string> beside;   // the texts beside the shown picture now
  std::vector<Prepared *> prepared;  // read and waiting
  BOOL started = FALSE;
};
Shared &shared = *new Shared;
std::mutex &preparedLock = shared.lock;
std::condition_variable &preparedWake = shared.wake;
std::vector<std::string> &wanted = shared.wanted;
std::vector<std::string> &beside = shared.beside;
std::vector<Prepared *> &prepared = shared.prepared;
BOOL &preparerStarted = shared.started;

BOOL StampOf(const std::string &text, struct stat *st) {
  std::string name = text.substr(0, text.find(','));
  int fd = open(name.c_str(), O_RDONLY | O_BINARY);
  if (fd == -1) return FALSE;
  BOOL ok = fstat(fd, st) == 0;
  close(fd);
  return ok;
}

BOOL SameStamp(const struct stat &a, const struct stat &b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ino == b.st_ino;
}

BOOL IsWanted(const std::string &text) {
  for (const std::string &w : wanted)
    if (w == text) return TRUE;
  return FALSE;
}

VOID PreparerThread(PVOID) {
  for (;;) {
    std::string text;
    {
      std::unique_lock<std::mutex> hold(preparedLock);
      preparedWake.wait(hold, [] { return !wanted.empty(); });
      text = wanted.front();
      wanted.erase(wanted.begin());
      BOOL have = FALSE;
      for (Prepared *p : prepared) have = have || p->text == text;
      if (have || prepared.size() >= kMostPrepared) continue;
    }
    Prepared *p = new Prepared;
    p->text = text;
    int result = READ_CODEC_FAILED;
    if (StampOf(text, &p->stamp)) {
      // A step taken meanwhile may find the read under way: it reads for itself.
      result = ReadImageFile(text.c_str(), &p->header, p->palette, &p->pixels);
    }
    std::lock_guard<std::mutex> hold(preparedLock);
    // Kept only while still beside the shown picture and within the count.
    BOOL near = FALSE;
    for (const std::string &b : beside) near = near || b == text;
    if (result == READ_OK && near && prepared.size() < kMostPrepared) prepared.push_back(p);
    else delete p;
  }
}

}  // namespace

VOID PrepareReads(const std::vector<std::string> &texts) {
  std::lock_guard<std::mutex> hold(preparedLock);
  // What is no longer beside the shown picture gives its memory back.
  for (size_t i = 0; i < prepared.size();) {
    BOOL keep = FALSE;
    for (const std::string &t : texts) keep = keep || prepared[i]->text == t;
    if (keep) {
      i++;
    } else {
      delete prepared[i];
      prepared.erase(prepared.begin() + (long)i);
    }
  }
  wanted.clear();
  beside = texts;
  for (const std::string &t : texts) {
    BOOL have = FALSE;
    for (Prepared *p : prepared) have = have || p->text == t;
    if (!have && !IsWanted(t) && t.size() < FILE_NAME_SIZE) wanted.push_back(t);
  }
  if (!wanted.empty() && !preparerStarted) {
    preparerStarted = _beginthread(PreparerThread, NULL, 65536, NULL) != -1;
    if (!preparerStarted) wanted.clear();
  }
  preparedWake.notify_one();
}

BOOL DropPreparedReads(VOID) {
  std::lock_guard<std::mutex> hold(preparedLock);
  BOOL held = !prepared.empty();
  for (Prepared *p : prepared) delete p;
  prepared.clear();
  wanted.clear();
  beside.clear();
  return held;
}

BOOL TakePreparedRead(const char *fileText, GbmImageHeader *header, GbmPaletteEntry *palette,
                      BYTE **pixels) {
  Prepared *found = NULL;
  {
    std::lock_guard<std::mutex> hold(preparedLock);
    for (size_t i = 0; i < prepared.size() && found == NULL; i++)
      if (prepared[i]->text == fileText) {
        found = prepared[i];
        prepared.erase(prepared.begin() + (long)i);
      }
  }
  if (found == NULL) return FALSE;
  struct stat now;
  BOOL same = StampOf(found->text, &now) && SameStamp(now, found->stamp);
  if (same) {
    *header = found->header;
    memcpy(palette, found->palette, sizeof found->palette);
    *pixels = found->pixels;
    found->pixels = NULL;
  }
  delete found;
  return same;
}

}  // namespace vimora
