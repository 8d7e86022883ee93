// Opening files named by user text: only regular files, never waiting on what is not one.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host_runtime.h"
#include "shell/shell.h"

namespace vimora {

int OpenRegularFile(PCSZ name, long long *size) {
  // Non-blocking, so that opening a named pipe returns at once instead of waiting for a writer.
  int fd = hostrt::open(name, O_RDONLY | O_BINARY | O_NONBLOCK);
  if (fd == -1) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    hostrt::close(fd);
    errno = EINVAL;
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (size != NULL) *size = (long long)info.st_size;
  return fd;
}

BOOL IsRegularFile(PCSZ name) {
  int fd = OpenRegularFile(name, NULL);
  if (fd == -1) return FALSE;
  hostrt::close(fd);
  return TRUE;
}

}  // namespace vimora
