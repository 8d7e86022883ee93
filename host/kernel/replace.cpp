// Replacing a file whole: new contents in a fresh file beside the target, renamed over it only
// once they are complete.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "host_dos.h"
#include "internal/paths.h"
#include "internal/services.h"

namespace host {
namespace {

struct Pending {
  std::string temporary;  // POSIX name of the new file
  std::string target;     // POSIX name of the file it replaces
  std::string host;       // the target's host name, for the trace
  bool existed = false;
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

 private:
  std::mutex mutex_;
  std::map<int, Pending> pending_;
};

Replacements &Pendings() {
  static Replacements replacements;
  return replacements;
}

std::atomic<unsigned> sequence{0};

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

}  // namespace
}  // namespace host

APIRET DosOpenReplacement(PCSZ pszFileName, int *pfd) {
  if (!pszFileName || !pfd) return ERROR_INVALID_PARAMETER;
  *pfd = -1;
  if (!*pszFileName) return ERROR_FILE_NOT_FOUND;
  host::ResolvedPath path = host::ResolvePath(pszFileName, host::Match::ExactLast);
  if (path.error) return path.error;

  host::Pending pending;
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
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    pending.temporary = directory + "/." + base + "." + std::to_string(::getpid()) + "-" +
                        std::to_string(host::sequence++) + ".new";
    fd = ::open(pending.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                pending.existed ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) return host::ErrorFromErrno(errno);
  }
  if (fd < 0) return ERROR_ACCESS_DENIED;
  if (pending.existed) {
    // Ownership is best effort: only a privileged process may give a file away.
    int owned = ::fchown(fd, st.st_uid, st.st_gid);
    if (owned != 0) owned = ::fchown(fd, (uid_t)-1, st.st_gid);
    (void)owned;
    ::fchmod(fd, st.st_mode & 07777);
  }
  host::Pendings().Add(fd, std::move(pending));
  *pfd = fd;
  return NO_ERROR;
}

APIRET DosCommitReplacement(int fd) {
  host::Pending pending;
  if (!host::Pendings().Take(fd, &pending)) return ERROR_INVALID_HANDLE;
  APIRET rc = NO_ERROR;
  // The old contents go only once the new ones are on disk.
  if (pending.existed && ::fdatasync(fd) != 0) rc = host::ErrorFromErrno(errno);
  if (::close(fd) != 0 && rc == NO_ERROR) rc = host::ErrorFromErrno(errno);
  if (rc == NO_ERROR && ::rename(pending.temporary.c_str(), pending.target.c_str()) != 0)
    rc = host::ErrorFromErrno(errno);
  if (rc != NO_ERROR) {
    ::unlink(pending.temporary.c_str());
    return rc;
  }
  if (host::TraceEnabled()) host::Trace("file", "written " + pending.host);
  return NO_ERROR;
}

APIRET DosDiscardReplacement(int fd) {
  host::Pending pending;
  if (!host::Pendings().Take(fd, &pending)) return ERROR_INVALID_HANDLE;
  ::close(fd);
  ::unlink(pending.temporary.c_str());
  return NO_ERROR;
}
