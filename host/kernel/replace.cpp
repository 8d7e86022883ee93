// Replacing a file whole: new contents in a fresh file beside the target, renamed over it only
// once they are complete.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "host_dos.h"
#include "internal/paths.h"
#include "internal/services.h"

namespace host {
namespace {

// New files that are not yet renamed over their targets, kept where a signal handler may read
// them: every exit the process sees removes them.
class Leftovers {
 public:
  int Claim(const std::string &path) {
    if (path.size() >= sizeof(Slot::path)) return -1;
    for (int i = 0; i < kSlots; ++i) {
      int expected = kFree;
      if (!slots_[i].state.compare_exchange_strong(expected, kFilling)) continue;
      std::memcpy(slots_[i].path, path.c_str(), path.size() + 1);
      slots_[i].state.store(kReady);
      return i;
    }
    return -1;
  }
  void Release(int slot) {
    if (slot >= 0) slots_[slot].state.store(kFree);
  }
  // Async-signal-safe.
  void RemoveAll() {
    for (Slot &slot : slots_)
      if (slot.state.load() == kReady) ::unlink(slot.path);
  }

 private:
  enum { kFree, kFilling, kReady };
  static constexpr int kSlots = 64;
  struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
  };
  Slot slots_[kSlots];
};

// Trivially destroyed, so that it outlives every exit handler.
Leftovers *PendingFiles() {
  static Leftovers *files = new Leftovers;
  return files;
}

struct Pending {
  std::string temporary;  // POSIX name of the new file; empty when written in place
  std::string target;     // POSIX name of the file it replaces
  std::string host;       // the target's host name, for the trace
  bool existed = false;
  ULONG ticket = 0;       // the order in which the replacement was asked for
  int slot = -1;          // in PendingFiles
};

class Replacements {
 public:
  void Add(int fd, Pending pending) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_[fd] = std::move(pending);
  }
  bool Take(int fd, Pending *pending) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pending_.find(fd);
    if (it == pending_.end()) return false;
    *pending = std::move(it->second);
    pending_.erase(it);
    return true;
  }
  // Runs put (which makes the new contents the target's) unless a replacement of the same
  // target asked for later has already taken effect: replacements take effect in the order
  // asked for, whichever finishes first. False when put was not run.
  template <typename Put>
  bool InOrder(const Pending &pending, Put put, APIRET *rc) {
    std::lock_guard<std::mutex> lock(orderMutex_);
    ULONG &latest = latest_[pending.target];
    if (latest > pending.ticket) return false;
    *rc = put();
    if (*rc == NO_ERROR) latest = pending.ticket;
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<int, Pending> pending_;
  std::mutex orderMutex_;
  std::map<std::string, ULONG> latest_;  // target -> ticket of the replacement in effect
};

Replacements &Pendings() {
  static Replacements replacements;
  return replacements;
}

std::atomic<unsigned> sequence{0};
std::atomic<ULONG> tickets{0};

std::string DirectoryOf(const std::string &posix) {
  size_t slash = posix.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : posix.substr(0, slash);
}

std::string BaseOf(const std::string &posix) {
  size_t slash = posix.rfind('/');
  return slash == std::string::npos ? posix : posix.substr(slash + 1);
}

// The file a name stands for: a symbolic link is followed to what it points to.
APIRET RealTarget(const std::string &posix, bool *exists, struct stat *st, std::string *target) {
  struct stat link;
  *exists = false;
  *target = posix;
  if (::lstat(posix.c_str(), &link) != 0) return errno == ENOENT ? NO_ERROR : ErrorFromErrno(errno);
  if (S_ISLNK(link.st_mode)) {
    char real[PATH_MAX];
    // A link to nothing: writing a file in its place would silently drop the link.
    if (::realpath(posix.c_str(), real) == nullptr) return ERROR_PATH_NOT_FOUND;
    *target = real;
  }
  if (::stat(target->c_str(), st) != 0) return ErrorFromErrno(errno);
  *exists = true;
  return NO_ERROR;
}

bool AllDigits(const std::string &text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The process that made a new file named ".NAME.<pid>-<n>.new"; 0 for any other name.
pid_t MakerOf(const std::string &name) {
  const std::string suffix = ".new";
  if (name.size() < 1 + suffix.size() || name[0] != '.' ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return 0;
  std::string stem = name.substr(0, name.size() - suffix.size());
  size_t dot = stem.rfind('.');
  if (dot == std::string::npos || dot == 0) return 0;
  std::string tail = stem.substr(dot + 1);
  size_t dash = tail.find('-');
  if (dash == std::string::npos || !AllDigits(tail.substr(0, dash)) || !AllDigits(tail.substr(dash + 1)) ||
      dash > 9)
    return 0;
  return pid_t(std::atol(tail.substr(0, dash).c_str()));
}

// New files that saves of processes no longer running (killed, or cut off from the display)
// left in a folder: only this user's, only of that exact naming.
void RemoveLeftoversOfDeadSaves(const std::string &directory) {
  std::unique_ptr<DIR, int (*)(DIR *)> d(::opendir(directory.c_str()), ::closedir);
  if (!d) return;
  while (dirent *e = ::readdir(d.get())) {
    pid_t maker = MakerOf(e->d_name);
    if (maker <= 0 || maker == ::getpid()) continue;
    if (::kill(maker, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to ask
    std::string path = directory + "/" + e->d_name;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid())
      ::unlink(path.c_str());
  }
}

// Writes all of a memory file's contents to fd from its start.
APIRET CopyContents(int from, int to) {
  if (::lseek(from, 0, SEEK_SET) != 0) return ErrorFromErrno(errno);
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ErrorFromErrno(errno);
    if (got == 0) return NO_ERROR;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(to, buffer + done, size_t(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return ErrorFromErrno(errno);
      done += put;
    }
  }
}

// A folder that takes no new file: the target itself is rewritten from the contents held in
// memory, so a codec failure still touches nothing.
APIRET WriteInPlace(int contents, const std::string &target) {
  int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return ErrorFromErrno(errno);
  APIRET rc = CopyContents(contents, fd);
  if (rc == NO_ERROR && ::fdatasync(fd) != 0) rc = ErrorFromErrno(errno);
  if (::close(fd) != 0 && rc == NO_ERROR) rc = ErrorFromErrno(errno);
  return rc;
}

void RemoveOnExit() { PendingFiles()->RemoveAll(); }

void RemoveOnSignal(int signal) {
  PendingFiles()->RemoveAll();
  // The handler was reset on entry: the signal now ends the process as it would have.
  ::raise(signal);
}

}  // namespace

void RemoveUnfinishedReplacementsOnExit() {
  PendingFiles();
  std::atexit(RemoveOnExit);
  struct sigaction action {};
  action.sa_handler = RemoveOnSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction old {};
    // A signal the caller chose to ignore stays ignored.
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace host

ULONG DosTakeReplacementTicket(VOID) { return ++host::tickets; }

APIRET DosQueryReplacementTarget(PCSZ pszFileName, PBOOL pfExists) {
  if (!pszFileName || !pfExists) return ERROR_INVALID_PARAMETER;
  *pfExists = FALSE;
  if (!*pszFileName) return ERROR_FILE_NOT_FOUND;
  host::ResolvedPath path = host::ResolvePath(pszFileName, host::Match::ExactLast);
  if (path.error) return path.error;
  struct stat st;
  *pfExists = ::lstat(path.posix.c_str(), &st) == 0 ? TRUE : FALSE;
  return NO_ERROR;
}

APIRET DosOpenReplacement(PCSZ pszFileName, int *pfd) {
  return DosOpenOrderedReplacement(pszFileName, DosTakeReplacementTicket(), pfd);
}

APIRET DosOpenOrderedReplacement(PCSZ pszFileName, ULONG ulTicket, int *pfd) {
  if (!pszFileName || !pfd) return ERROR_INVALID_PARAMETER;
  *pfd = -1;
  if (!*pszFileName) return ERROR_FILE_NOT_FOUND;
  host::ResolvedPath path = host::ResolvePath(pszFileName, host::Match::ExactLast);
  if (path.error) return path.error;

  host::Pending pending;
  pending.ticket = ulTicket;
  struct stat st {};
  APIRET rc = host::RealTarget(path.posix, &pending.existed, &st, &pending.target);
  if (rc) return rc;
  if (pending.existed && (S_ISDIR(st.st_mode) || (st.st_mode & 0222) == 0 ||
                          ::access(pending.target.c_str(), W_OK) != 0))
    return ERROR_ACCESS_DENIED;
  pending.host = path.host;

  // A hidden name unique to this process and save, in the target's directory so the rename
  // never crosses file systems.
  const std::string directory = host::DirectoryOf(pending.target);
  const std::string base = host::BaseOf(pending.target);
  host::RemoveLeftoversOfDeadSaves(directory);
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    pending.temporary = directory + "/." + base + "." + std::to_string(::getpid()) + "-" +
                        std::to_string(host::sequence++) + ".new";
    fd = ::open(pending.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                pending.existed ? 0600 : 0666);
    if (fd < 0 && errno == EACCES && pending.existed) {
      // A writable file in a folder that takes no new file: written in place on commit.
      pending.temporary.clear();
      fd = ::memfd_create("vimora-save", MFD_CLOEXEC);
      if (fd < 0) return host::ErrorFromErrno(errno);
      break;
    }
    if (fd < 0 && errno != EEXIST) return host::ErrorFromErrno(errno);
  }
  if (fd < 0) return ERROR_ACCESS_DENIED;
  if (!pending.temporary.empty()) {
    pending.slot = host::PendingFiles()->Claim(pending.temporary);
    if (pending.existed) {
      // Ownership is best effort: only a privileged process may give a file away.
      int owned = ::fchown(fd, st.st_uid, st.st_gid);
      if (owned != 0) owned = ::fchown(fd, (uid_t)-1, st.st_gid);
      (void)owned;
      ::fchmod(fd, st.st_mode & 07777);
    }
  }
  host::Pendings().Add(fd, std::move(pending));
  *pfd = fd;
  return NO_ERROR;
}

APIRET DosCommitReplacement(int fd) {
  host::Pending pending;
  if (!host::Pendings().Take(fd, &pending)) return ERROR_INVALID_HANDLE;
  const bool inPlace = pending.temporary.empty();
  APIRET rc = NO_ERROR;
  // The old contents go only once the new ones are on disk.
  if (!inPlace && pending.existed && ::fdatasync(fd) != 0) rc = host::ErrorFromErrno(errno);
  if (!inPlace && ::close(fd) != 0 && rc == NO_ERROR) rc = host::ErrorFromErrno(errno);
  bool put = true;
  if (rc == NO_ERROR) {
    put = host::Pendings().InOrder(pending, [&]() -> APIRET {
      if (inPlace) return host::WriteInPlace(fd, pending.target);
      if (::rename(pending.temporary.c_str(), pending.target.c_str()) != 0) return host::ErrorFromErrno(errno);
      return NO_ERROR;
    }, &rc);
  }
  if (inPlace) ::close(fd);
  if (!inPlace && (rc != NO_ERROR || !put)) ::unlink(pending.temporary.c_str());
  host::PendingFiles()->Release(pending.slot);
  if (rc != NO_ERROR) return rc;
  // Superseded: a later save of the same file is in effect; this one counts as done before it.
  if (put && host::TraceEnabled()) host::Trace("file", "written " + pending.host);
  return NO_ERROR;
}

APIRET DosDiscardReplacement(int fd) {
  host::Pending pending;
  if (!host::Pendings().Take(fd, &pending)) return ERROR_INVALID_HANDLE;
  ::close(fd);
  if (!pending.temporary.empty()) ::unlink(pending.temporary.c_str());
  host::PendingFiles()->Release(pending.slot);
  return NO_ERROR;
}
