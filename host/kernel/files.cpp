// Files through host paths: DosOpen with its actions and sharing modes, read, write, close, delete.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

#include "host_dos.h"
#include "internal/handles.h"
#include "internal/paths.h"
#include "internal/services.h"

namespace host {

namespace {

using FileId = std::pair<dev_t, ino_t>;

// Serves DosOpen, DosRead, DosWrite, DosClose and DosDelete on POSIX descriptors. DosOpen resolves
// the name, opens it, then registers device and inode with the access and sharing modes in one
// process-wide Files object; a conflict with an earlier registration refuses the open. The handle
// it returns leads Transfer to the OpenFile, whose recorded access decides whether bytes may move.
// DosClose retires the handle first and then the registration, and DosDelete refuses while a
// registration for that inode exists. Sharing is therefore enforced between handles of this
// process only.
struct OpenFile {
  int fd = -1;
  FileId id{};
  ULONG access = 0;  // OPEN_ACCESS_*
  ULONG share = 0;   // OPEN_SHARE_*
  std::string host;  // name for the trace
  bool written = false;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

bool Reads(ULONG access) { return access == OPEN_ACCESS_READONLY || access == OPEN_ACCESS_READWRITE; }
bool Writes(ULONG access) { return access == OPEN_ACCESS_WRITEONLY || access == OPEN_ACCESS_READWRITE; }
bool DeniesRead(ULONG share) { return share == OPEN_SHARE_DENYREAD || share == OPEN_SHARE_DENYREADWRITE; }
bool DeniesWrite(ULONG share) { return share == OPEN_SHARE_DENYWRITE || share == OPEN_SHARE_DENYREADWRITE; }

// Sharing is checked in both directions: neither side may deny what the other's access needs. If A
// reads with OPEN_SHARE_DENYWRITE and B asks for OPEN_ACCESS_READWRITE with OPEN_SHARE_DENYNONE,
// DeniesWrite(A) and Writes(B) both hold, so they conflict; B asking for OPEN_ACCESS_READONLY
// would pass.
bool Conflict(ULONG accessA, ULONG shareA, ULONG accessB, ULONG shareB) {
  return (DeniesRead(shareA) && Reads(accessB)) || (DeniesWrite(shareA) && Writes(accessB)) ||
         (DeniesRead(shareB) && Reads(accessA)) || (DeniesWrite(shareB) && Writes(accessA));
}

// The open files with their sharing modes; a lock makes check-and-register one step.
class Files {
 public:
  HandleTable<OpenFile> handles{HandleType::File};

  // Registers a file unless an open handle's sharing forbids it.
  bool Admit(const FileId &id, ULONG access, ULONG share) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto range = open_.equal_range(id);
    for (auto it = range.first; it != range.second; ++it)
      if (Conflict(it->second.first, it->second.second, access, share)) return false;
    open_.emplace(id, std::make_pair(access, share));
    return true;
  }
  // Erases a single entry, since handles opened with the same modes have equal entries and the
  // others must stay registered. The arguments must be those given to Admit.
  void Leave(const FileId &id, ULONG access, ULONG share) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto range = open_.equal_range(id);
    for (auto it = range.first; it != range.second; ++it)
      if (it->second == std::make_pair(access, share)) {
        open_.erase(it);
        return;
      }
  }
  bool IsOpen(const FileId &id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_.count(id) != 0;
  }

 private:
  std::mutex mutex_;
  // One entry per admitted open, as (access, share); a file opened twice has two.
  std::multimap<FileId, std::pair<ULONG, ULONG>> open_;
};

Files &OpenFiles() {
  static Files files;
  return files;
}

}  // namespace

namespace {

// Moves all cb bytes unless the file ends or fails; *pcbActual tells how many moved.
APIRET Transfer(HFILE hf, PVOID pBuffer, ULONG cb, PULONG pcbActual, bool writing) {
  auto file = OpenFiles().handles.Get(hf);
  if (!file) return ERROR_INVALID_HANDLE;
  if (!pcbActual || (!pBuffer && cb)) return ERROR_INVALID_PARAMETER;
  *pcbActual = 0;
  if (!(writing ? Writes(file->access) : Reads(file->access))) return ERROR_ACCESS_DENIED;
  char *p = static_cast<char *>(pBuffer);
  // read and write may move less than asked, so the loop carries on from *pcbActual. Asked for 100
  // bytes with 60 left, the first read gives 60, the next 0, and the call ends with NO_ERROR and
  // *pcbActual 60. After an error the count still holds what moved before it.
  while (*pcbActual < cb) {
    ssize_t n = writing ? ::write(file->fd, p + *pcbActual, cb - *pcbActual)
                        : ::read(file->fd, p + *pcbActual, cb - *pcbActual);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrorFromErrno(errno);
    if (n == 0) return writing ? ERROR_WRITE_FAULT : NO_ERROR;
    *pcbActual += ULONG(n);
    if (writing) file->written = true;
  }
  return NO_ERROR;
}

}  // namespace

}  // namespace host

APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, PVOID peaop2) {
  (void)peaop2;
  if (!pszFileName || !phf || !pulAction) return ERROR_INVALID_PARAMETER;
  const ULONG ifExists = fsOpenFlags & 0x0F, ifNew = fsOpenFlags & 0xF0;
  const ULONG access = fsOpenMode & 0x07, share = fsOpenMode & 0x70;
  if (ifExists > OPEN_ACTION_REPLACE_IF_EXISTS || (ifNew != 0 && ifNew != OPEN_ACTION_CREATE_IF_NEW) ||
      access > OPEN_ACCESS_READWRITE || share < OPEN_SHARE_DENYREADWRITE || share > OPEN_SHARE_DENYNONE)
    return ERROR_INVALID_PARAMETER;
  if (!*pszFileName) return ERROR_FILE_NOT_FOUND;

  // A file is written only through the name of exactly its spelling.
  const bool writes = host::Writes(access) || ifExists == OPEN_ACTION_REPLACE_IF_EXISTS ||
                      ifNew == OPEN_ACTION_CREATE_IF_NEW;
  host::ResolvedPath path = host::ResolvePath(pszFileName, writes ? host::Match::ExactLast : host::Match::AnyCase);
  if (path.error) return path.error;
  struct stat st;
  const bool exists = path.exists && ::stat(path.posix.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  // An existing file is refused only under OPEN_ACTION_FAIL_IF_EXISTS, a missing one unless
  // OPEN_ACTION_CREATE_IF_NEW is given.
  if (exists ? ifExists == OPEN_ACTION_FAIL_IF_EXISTS : ifNew != OPEN_ACTION_CREATE_IF_NEW)
    return ERROR_OPEN_FAILED;

  // Truncation waits until sharing has been checked, so a refused open changes nothing.
  const bool replace = exists && ifExists == OPEN_ACTION_REPLACE_IF_EXISTS;
  int flags = O_CLOEXEC;
  // ftruncate needs a writable descriptor even when the caller asked for read access only;
  // Transfer still holds the caller to the access recorded in OpenFile.
  if (replace || !exists) flags |= O_RDWR;  // a created or replaced file gets its size
  else flags |= access == OPEN_ACCESS_READONLY ? O_RDONLY : access == OPEN_ACCESS_WRITEONLY ? O_WRONLY : O_RDWR;
  // O_EXCL makes the open fail if the file appeared after the stat above, so the unlink calls
  // below concern a file this call created.
  if (!exists) flags |= O_CREAT | O_EXCL;
  mode_t mode = (ulAttribute & FILE_READONLY) ? 0444 : 0666;
  int fd = ::open(path.posix.c_str(), flags, mode);
  if (fd < 0) return host::ErrorFromErrno(errno);

  auto file = std::make_shared<host::OpenFile>();
  file->fd = fd;
  file->access = access;
  file->share = share;
  file->host = path.host;
  struct stat opened;
  ::fstat(fd, &opened);
  // Taken from the descriptor, not the name, so two paths to one file share a key.
  file->id = {opened.st_dev, opened.st_ino};
  if (!host::OpenFiles().Admit(file->id, access, share)) {
    file.reset();
    if (!exists) ::unlink(path.posix.c_str());
    return ERROR_SHARING_VIOLATION;
  }
  if ((replace || !exists) && ::ftruncate(fd, off_t(cbFile)) != 0) {
    // Saved first, because the close and unlink that follow may overwrite errno.
    int err = errno;
    host::OpenFiles().Leave(file->id, access, share);
    file.reset();
    if (!exists) ::unlink(path.posix.c_str());
    return host::ErrorFromErrno(err);
  }
  HFILE h = host::OpenFiles().handles.Add(file);
  if (!h) {
    host::OpenFiles().Leave(file->id, access, share);
    return ERROR_TOO_MANY_OPEN_FILES;
  }
  *phf = h;
  *pulAction = !exists ? FILE_CREATED : replace ? FILE_TRUNCATED : FILE_EXISTED;
  return NO_ERROR;
}

APIRET DosRead(HFILE hf, PVOID pBuffer, ULONG cbRead, PULONG pcbActual) {
  return host::Transfer(hf, pBuffer, cbRead, pcbActual, false);
}

APIRET DosWrite(HFILE hf, PVOID pBuffer, ULONG cbWrite, PULONG pcbActual) {
  return host::Transfer(hf, pBuffer, cbWrite, pcbActual, true);
}

APIRET DosClose(HFILE hf) {
  auto file = host::OpenFiles().handles.Remove(hf);
  if (!file) return ERROR_INVALID_HANDLE;
  host::OpenFiles().Leave(file->id, file->access, file->share);
  int fd = file->fd;
  // Closed by hand to get the result; -1 keeps the destructor from closing the number again, which
  // may by then belong to another file.
  file->fd = -1;
  int rc = ::close(fd);
  if (file->written && host::TraceEnabled()) host::Trace("file", "written " + file->host);
  return rc == 0 ? NO_ERROR : host::ErrorFromErrno(errno);
}

APIRET DosDelete(PCSZ pszFile) {
  if (!pszFile) return ERROR_INVALID_PARAMETER;
  host::ResolvedPath path = host::ResolvePath(pszFile, host::Match::ExactLast);
  if (path.error) return path.error;
  struct stat st;
  if (!path.exists || ::lstat(path.posix.c_str(), &st) != 0) return ERROR_FILE_NOT_FOUND;
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  // Even a handle opened with OPEN_SHARE_DENYNONE blocks the delete.
  if (host::OpenFiles().IsOpen({st.st_dev, st.st_ino})) return ERROR_SHARING_VIOLATION;
  if (::unlink(path.posix.c_str()) != 0) return host::ErrorFromErrno(errno);
  return NO_ERROR;
}
