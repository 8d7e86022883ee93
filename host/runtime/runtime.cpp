// The platform's runtime functions over the C library and the host's paths.
#include "host_runtime.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "host_dos.h"
#include "internal/paths.h"
#include "internal/services.h"

namespace {

struct ThreadStart {
  void (*start)(void *);
  void *arg;
};

// Owns the request from here on and frees it once start returns. After a successful
// pthread_create, _beginthread must not touch it, as this thread may already have ended.
void *RunThread(void *p) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart *>(p));
  start->start(start->arg);
  return nullptr;
}

std::atomic<int> nextThreadId{2};  // 1 is the main thread

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
int AsciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// Descriptors opened for writing, by host name, so that closing them can be traced.
class WrittenFiles {
 public:
  // Descriptor numbers are used again after a close, so a later Add for the same number replaces
  // any name left there.
  void Add(int fd, std::string host) {
    std::lock_guard<std::mutex> lock(mutex_);
    names_[fd] = std::move(host);
  }
  std::string Take(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = names_.find(fd);
    if (it == names_.end()) return "";
    std::string host = std::move(it->second);
    names_.erase(it);
    return host;
  }

 private:
  std::mutex mutex_;
  std::map<int, std::string> names_;
};

WrittenFiles &Written() {
  static WrittenFiles files;
  return files;
}

// Resolves a host path for the C library; false (errno set) when it cannot name a file.
bool PosixName(const char *path, host::ResolvedPath *resolved, bool writes) {
  if (!path || !*path) {
    errno = ENOENT;
    return false;
  }
  // A file is written only through the name of exactly its spelling.
  *resolved = host::ResolvePath(path, writes ? host::Match::ExactLast : host::Match::AnyCase);
  if (resolved->error) {
    errno = resolved->error == ERROR_INVALID_DRIVE ? ENODEV : ENOENT;
    return false;
  }
  return true;
}

}  // namespace

int _beginthread(void (*start)(void *), void *stack, unsigned stack_size, void *arg) {
  (void)stack;
  if (!start) return -1;
  // Raised to the minimum, then rounded up to whole pages, since pthread_attr_setstacksize may
  // refuse other sizes. With 4096-byte pages, 70000 would become 18 pages, 73728 bytes.
  size_t size = stack_size < HOST_MIN_THREAD_STACK ? HOST_MIN_THREAD_STACK : stack_size;
  long page = ::sysconf(_SC_PAGESIZE);
  if (page > 0) size = (size + size_t(page) - 1) / size_t(page) * size_t(page);
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return -1;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  int rc = pthread_attr_setstacksize(&attr, size);
  pthread_t thread;
  auto *request = new ThreadStart{start, arg};
  if (rc == 0) rc = pthread_create(&thread, &attr, RunThread, request);
  pthread_attr_destroy(&attr);
  // No thread took the request over, so it still belongs to this function.
  if (rc != 0) {
    delete request;
    return -1;
  }
  return nextThreadId++;
}

char *strupr(char *s) {
  if (s)
    for (char *p = s; *p; ++p) *p = AsciiUpper(*p);
  return s;
}

// Only ASCII letters fold, whatever the locale, and bytes compare unsigned. Testing a alone for
// its end is enough: where b ends first, its zero differs from a's byte and stops the loop.
int stricmp(const char *a, const char *b) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(a);
  const unsigned char *q = reinterpret_cast<const unsigned char *>(b);
  while (*p && AsciiLower(*p) == AsciiLower(*q)) ++p, ++q;
  return AsciiLower(*p) - AsciiLower(*q);
}

char *_itoa(int value, char *buffer, int radix) {
  if (!buffer) return buffer;
  if (radix < 2 || radix > 36) {
    buffer[0] = '\0';
    return buffer;
  }
  bool negative = radix == 10 && value < 0;
  // Negating as unsigned keeps INT_MIN exact: 0u - 2147483648u is 2147483648. In other radixes the
  // bit pattern is printed, so -1 in radix 16 gives ffffffff.
  unsigned int v = negative ? 0u - unsigned(value) : unsigned(value);
  char digits[40];
  int n = 0;
  // Digits come out lowest first and are reversed below. The body runs once even for 0, which
  // gives "0"; radix 2 needs at most 32 places.
  do {
    digits[n++] = "0123456789abcdefghijklmnopqrstuvwxyz"[v % unsigned(radix)];
    v /= unsigned(radix);
  } while (v);
  char *out = buffer;
  if (negative) *out++ = '-';
  while (n) *out++ = digits[--n];
  *out = '\0';
  return buffer;
}

namespace hostrt {

int open(const char *path, int flags, int mode) {
  host::ResolvedPath resolved;
  // O_CREAT and O_TRUNC count as writing even with O_RDONLY, because they can create or empty a
  // file.
  if (!PosixName(path, &resolved, (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0))
    return -1;
  int fd = ::open(resolved.posix.c_str(), flags | O_CLOEXEC, mode);
  if (fd >= 0 && (flags & O_ACCMODE) != O_RDONLY) Written().Add(fd, resolved.host);
  return fd;
}

int close(int fd) {
  // The name is taken before ::close: once the number is free, another thread could open a file
  // under it, and this call would take that file's name.
  std::string written = Written().Take(fd);
  int rc = ::close(fd);
  if (!written.empty() && host::TraceEnabled()) host::Trace("file", "written " + written);
  return rc;
}

FILE *fopen(const char *path, const char *mode) {
  host::ResolvedPath resolved;
  if (!mode || !PosixName(path, &resolved, std::string(mode).find_first_of("wa+") != std::string::npos))
    return nullptr;
  // The added "e" is the C library's close-on-exec flag, matching O_CLOEXEC in open; "rb" becomes
  // "rbe".
  return std::fopen(resolved.posix.c_str(), (std::string(mode) + "e").c_str());
}

}  // namespace hostrt
