// vimora-decoder: reads one picture for the viewer and exits. It holds nothing worth stealing
// and, once its system-call filter is set (before the first byte of the file is read), can do
// nothing but read the descriptors it was given, compute, map memory, run threads, answer on
// its socket and exit. Started by the viewer with an empty environment; see client.cpp.
#include <errno.h>
#include <fcntl.h>
#include <linux/prctl.h>
#include <pthread.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "sandbox/protocol.h"
#include "sandbox/sandbox.h"
#include "services.h"

namespace codec::sandbox {
namespace {

// The destination of kData: the viewer's memory files, mapped one after the other.
struct Destination {
  uint8_t *base = nullptr;   // the first piece's first byte
  size_t bytes = 0;
  struct Mapped {
    int fd;
    uint64_t offset;  // in the memory file
    size_t at, bytes; // in the destination
    std::unique_ptr<std::mutex> writing = std::make_unique<std::mutex>();  // sendfile writes at the file position
  };
  std::vector<Mapped> *pieces = nullptr;
};
Destination destination;

size_t PageSize() { return size_t(sysconf(_SC_PAGESIZE)); }

bool MapDestination(const Request &request, const int *fds, size_t count, std::vector<Destination::Mapped> *pieces) {
  if (request.pieces == 0 || request.pieces > kMaxPieces || request.pieces != count) return false;
  const size_t page = PageSize();
  const size_t lead = size_t(request.piece[0].offset % page);
  size_t total = 0;
  for (uint32_t i = 0; i < request.pieces; ++i) {
    // Every piece after the first starts a memory file's page; the first may start inside one.
    if (i > 0 && (request.piece[i].offset % page != 0 || (lead + total) % page != 0)) return false;
    if (request.piece[i].bytes == 0 || request.piece[i].bytes > request.bytes - total) return false;
    total += size_t(request.piece[i].bytes);
  }
  if (total != request.bytes) return false;
  size_t span = (lead + total + page - 1) / page * page;
  void *region = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return false;
  auto *start = static_cast<uint8_t *>(region);
  size_t at = 0;
  pieces->reserve(request.pieces);
  for (uint32_t i = 0; i < request.pieces; ++i) {
    const Piece &p = request.piece[i];
    size_t skip = i == 0 ? lead : 0;
    size_t length = (skip + size_t(p.bytes) + page - 1) / page * page;
    uint8_t *place = start + (i == 0 ? 0 : lead + at);
    if (mmap(place, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fds[i], off_t(p.offset - skip)) == MAP_FAILED)
      return false;
    pieces->emplace_back();
    Destination::Mapped &m = pieces->back();
    m.fd = fds[i];
    m.offset = p.offset;
    m.at = at;
    m.bytes = size_t(p.bytes);
    at += size_t(p.bytes);
  }
  destination.base = start + lead;
  destination.bytes = total;
  destination.pieces = pieces;
  return true;
}

// Calls step(piece, from, at, n) for each piece under [dst, dst + bytes), in order: from is
// the offset in [0, bytes), at the offset in the piece's memory file. False when the range is
// not inside the destination.
template <typename Step>
ssize_t EachPiece(const void *dst, size_t bytes, Step step) {
  auto *p = static_cast<const uint8_t *>(dst);
  if (destination.pieces == nullptr || bytes == 0 || p < destination.base ||
      size_t(p - destination.base) > destination.bytes || bytes > destination.bytes - size_t(p - destination.base))
    return -2;
  size_t begin = size_t(p - destination.base), done = 0;
  for (Destination::Mapped &m : *destination.pieces) {
    size_t from = std::max(begin, m.at), to = std::min(begin + bytes, m.at + m.bytes);
    if (from >= to) continue;
    ssize_t got = step(m, from - begin, m.offset + (from - m.at), to - from);
    if (got < 0) return done > 0 ? ssize_t(done) : got == -2 ? -2 : -1;
    done += size_t(got);
    if (size_t(got) != to - from) break;
  }
  return ssize_t(done);
}

// The codec's bulk reads and row writes put their bytes into the destination's memory files
// through the kernel, as the viewer's heap does in the viewer's own process: a page fault per
// page of a memory file costs more than the copy. Registered with the codec as its services.
ssize_t FillDestination(int fd, uint64_t offset, void *dst, size_t bytes) {
  // Each memory file but the first is filled on a thread of its own, as the viewer's heap does.
  struct Job {
    Destination::Mapped *m;
    uint64_t at;
    off_t in;
    size_t n;
    ssize_t got = 0;
  };
  std::vector<Job> jobs;
  ssize_t found = EachPiece(dst, bytes, [&](Destination::Mapped &m, size_t from, uint64_t at, size_t n) -> ssize_t {
    jobs.push_back(Job{&m, at, off_t(offset + from), n});
    return ssize_t(n);
  });
  if (found < 0) return found;
  auto fill = [fd](Job &job) {
    std::lock_guard<std::mutex> lock(*job.m->writing);
    if (lseek(job.m->fd, off_t(job.at), SEEK_SET) != off_t(job.at)) {
      job.got = -1;
      return;
    }
    size_t done = 0;
    while (done < job.n) {
      ssize_t moved = sendfile(job.m->fd, fd, &job.in, job.n - done);
      if (moved < 0 && errno == EINTR) continue;
      if (moved <= 0) break;
      done += size_t(moved);
    }
    job.got = done > 0 || job.n == 0 ? ssize_t(done) : -1;
  };
  std::vector<std::thread> helpers;
  for (size_t i = 1; i < jobs.size(); ++i) {
    try {
      helpers.emplace_back(fill, std::ref(jobs[i]));
    } catch (const std::system_error &) {
      fill(jobs[i]);
    }
  }
  if (!jobs.empty()) fill(jobs[0]);
  for (std::thread &t : helpers) t.join();
  // As pread counts: up to the first piece not filled whole.
  size_t done = 0;
  for (const Job &job : jobs) {
    if (job.got < 0) return done > 0 ? ssize_t(done) : -1;
    done += size_t(job.got);
    if (size_t(job.got) != job.n) break;
  }
  return ssize_t(done);
}

ssize_t WriteDestination(void *dst, const void *src, size_t bytes) {
  const auto *from = static_cast<const uint8_t *>(src);
  return EachPiece(dst, bytes, [&](Destination::Mapped &m, size_t at, uint64_t offset, size_t n) -> ssize_t {
    size_t done = 0;
    while (done < n) {
      ssize_t moved = pwrite(m.fd, from + at + done, n - done, off_t(offset + done));
      if (moved < 0 && errno == EINTR) continue;
      if (moved <= 0) return done > 0 ? ssize_t(done) : -1;
      done += size_t(moved);
    }
    return ssize_t(done);
  });
}

}  // namespace

bool Confinable() { return prctl(PR_GET_SECCOMP, 0, 0, 0, 0) >= 0; }

// Allowed: reading the descriptors given, memory (but no shared memory of its own: that would
// escape the data limit), threads of this process, time, its answers and the sanitizers'
// reports on standard error, exiting. Opening files by name fails; everything else ends the
// process.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer builds name the refused call on standard error, then end as the filter would:
// their runtimes make calls of their own that a filter may not foresee.
void NameRefusedCall(int, siginfo_t *info, void *) {
  char text[64];
  int n = std::snprintf(text, sizeof text, "vimora-decoder: system call %d refused\n", info->si_syscall);
  if (n > 0 && write(2, text, size_t(n)) < 0) {
  }
  signal(SIGSYS, SIG_DFL);
  raise(SIGSYS);
}
constexpr uint32_t kRefused = SCMP_ACT_TRAP;
#else
constexpr uint32_t kRefused = SCMP_ACT_KILL_PROCESS;
#endif

// A comparison of system-call argument arg: op with a (and b, for a masked comparison's value).
scmp_arg_cmp Arg(unsigned arg, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0) { return scmp_arg_cmp{arg, op, a, b}; }

bool Confine() {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  struct sigaction action {};
  action.sa_sigaction = NameRefusedCall;
  action.sa_flags = SA_SIGINFO;
  sigaction(SIGSYS, &action, nullptr);
#endif
  scmp_filter_ctx ctx = seccomp_init(kRefused);
  if (ctx == nullptr) return false;
  bool ok = true;
  auto allow = [&](int call) { ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 0) == 0; };
  for (int call : {SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(preadv), SCMP_SYS(lseek),
                   SCMP_SYS(fstat), SCMP_SYS(close), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect),
                   SCMP_SYS(madvise), SCMP_SYS(brk), SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq),
                   SCMP_SYS(sched_yield), SCMP_SYS(sched_getaffinity), SCMP_SYS(getpid), SCMP_SYS(gettid),
                   SCMP_SYS(getrandom), SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday),
                   SCMP_SYS(clock_nanosleep), SCMP_SYS(nanosleep), SCMP_SYS(exit), SCMP_SYS(exit_group),
                   SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigreturn), SCMP_SYS(sigaltstack),
                   SCMP_SYS(restart_syscall), SCMP_SYS(sysinfo), SCMP_SYS(getrusage), SCMP_SYS(uname),
                   SCMP_SYS(getuid), SCMP_SYS(geteuid), SCMP_SYS(getgid), SCMP_SYS(getegid), SCMP_SYS(getrlimit),
                   SCMP_SYS(sendfile), SCMP_SYS(pwrite64)})
    allow(call);
  auto rule = [&](uint32_t action, int call, unsigned count, const scmp_arg_cmp *args) {
    ok = ok && seccomp_rule_add_array(ctx, action, call, count, args) == 0;
  };
  // fstatat on the descriptor itself (glibc's fstat).
  scmp_arg_cmp emptyPath[] = {Arg(3, SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH)};
  rule(SCMP_ACT_ALLOW, SCMP_SYS(newfstatat), 1, emptyPath);
  // Private mappings of anything, shared mappings only of a descriptor (the destination).
  scmp_arg_cmp privateMap[] = {Arg(3, SCMP_CMP_MASKED_EQ, MAP_SHARED, 0)};
  scmp_arg_cmp fileShared[] = {Arg(3, SCMP_CMP_MASKED_EQ, MAP_ANONYMOUS, 0)};
  rule(SCMP_ACT_ALLOW, SCMP_SYS(mmap), 1, privateMap);
  rule(SCMP_ACT_ALLOW, SCMP_SYS(mmap), 1, fileShared);
  // Threads, never processes; glibc falls back from clone3, whose flags a filter cannot see.
  scmp_arg_cmp thread[] = {Arg(0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)};
  rule(SCMP_ACT_ALLOW, SCMP_SYS(clone), 1, thread);
  rule(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0, nullptr);
  // Signals to its own threads only (abort).
  scmp_arg_cmp self[] = {Arg(0, SCMP_CMP_EQ, scmp_datum_t(getpid()))};
  rule(SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, self);
  // Answers on the socket; reports on standard error.
  scmp_arg_cmp socketFd[] = {Arg(0, SCMP_CMP_EQ, kSocketFd)};
  rule(SCMP_ACT_ALLOW, SCMP_SYS(sendmsg), 1, socketFd);
  rule(SCMP_ACT_ALLOW, SCMP_SYS(recvmsg), 1, socketFd);
  scmp_arg_cmp socketReply[] = {Arg(0, SCMP_CMP_EQ, kSocketFd), Arg(4, SCMP_CMP_EQ, 0)};
  rule(SCMP_ACT_ALLOW, SCMP_SYS(sendto), 2, socketReply);
  scmp_arg_cmp errorFd[] = {Arg(0, SCMP_CMP_EQ, 2)};
  rule(SCMP_ACT_ALLOW, SCMP_SYS(write), 1, errorFd);
  // Harmless questions libraries ask: answered with a refusal instead of the end.
  scmp_arg_cmp fdFlags[] = {Arg(1, SCMP_CMP_LE, F_SETFD)};  // F_DUPFD..F_SETFD: the descriptor's own flags
  rule(SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 1, fdFlags);
  scmp_arg_cmp threadName[] = {Arg(0, SCMP_CMP_EQ, PR_SET_NAME)};
  rule(SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1, threadName);
  rule(SCMP_ACT_ERRNO(ENOTTY), SCMP_SYS(ioctl), 0, nullptr);
  // Files by name are refused, not fatal: the C library and the codecs' libraries look for a
  // few (the processor count, the time zone) and do without.
  for (int call : {SCMP_SYS(open), SCMP_SYS(openat), SCMP_SYS(access), SCMP_SYS(faccessat), SCMP_SYS(faccessat2),
                   SCMP_SYS(readlink), SCMP_SYS(readlinkat), SCMP_SYS(stat), SCMP_SYS(lstat)})
    rule(SCMP_ACT_ERRNO(EACCES), call, 0, nullptr);
  rule(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(openat2), 0, nullptr);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' runtimes test memory through a pipe of their own (write into it, read back).
  for (int call : {SCMP_SYS(pipe), SCMP_SYS(pipe2), SCMP_SYS(write)}) allow(call);
#endif
  ok = ok && seccomp_load(ctx) == 0;
  seccomp_release(ctx);
  return ok;
}

namespace {

#ifdef VIMORA_SANDBOX_TEST_HOOKS
// Test builds only: an option word that makes this decoder misbehave once confined, so that the
// tests see what the viewer makes of it. Never compiled into an installed program.
GBM_ERR Misbehave(const char *options, GbmImageHeader *header) {
  const char *word = std::strstr(options, "sandbox-test=");
  if (word == nullptr) return -1;
  word += std::strlen("sandbox-test=");
  auto is = [&](const char *what) { return std::strncmp(word, what, std::strlen(what)) == 0; };
  if (is("open")) {
    int fd = open("/etc/passwd", O_RDONLY);
    return fd >= 0 ? GBM_ERR_OK : GBM_ERR_READ;
  }
  if (is("socket")) return socket(AF_INET, SOCK_STREAM, 0) >= 0 ? GBM_ERR_OK : GBM_ERR_READ;
  if (is("exec")) {
    char *const argv[] = {const_cast<char *>("/bin/true"), nullptr};
    execv("/bin/true", argv);
    return GBM_ERR_READ;
  }
  if (is("crash")) {
    volatile int *nowhere = nullptr;
    *nowhere = 1;
  }
  if (is("loop")) {
    for (volatile unsigned long i = 0;; ++i) {
    }
  }
  if (is("alloc")) {
    // Far past the rule for a header read: the data limit stops it.
    for (int i = 0; i < 64; ++i) {
      void *p = std::malloc(size_t(64) << 20);
      if (p == nullptr) return GBM_ERR_MEM;
      std::memset(p, 1, size_t(64) << 20);
    }
    return GBM_ERR_OK;
  }
  if (is("lie")) {
    header->w = 1 << 20;  // larger than any buffer the viewer would make
    header->h = 1 << 20;
    header->bpp = 24;
    return GBM_ERR_OK;
  }
  return -1;
}
#endif

bool Send(const Answer &answer) {
  return send(kSocketFd, &answer, sizeof answer, MSG_NOSIGNAL) == ssize_t(sizeof answer);
}

// One request and the descriptors that came with it; false when the viewer has gone.
bool Receive(Request *request, std::vector<int> *fds) {
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * (1 + kMaxPieces))];
  iovec io{request, sizeof *request};
  msghdr msg{};
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = recvmsg(kSocketFd, &msg, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got != ssize_t(sizeof *request) || (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) return false;
  for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    const int *given = reinterpret_cast<const int *>(CMSG_DATA(c));
    fds->insert(fds->end(), given, given + n);
  }
  request->name[kMaxText - 1] = '\0';
  request->options[kMaxText - 1] = '\0';
  return true;
}

bool confined = false;

// An animation played for the viewer: the player, its file (kept open while it plays) and the
// viewer's memory file each frame is copied into.
struct Playing {
  LocalFrames *player = nullptr;
  uint8_t *canvas = nullptr;
  size_t bytes = 0;
} playing;

GBM_ERR Serve(Request &request, const std::vector<int> &fds, Answer *answer, bool *keepFile) {
  if (fds.empty()) return GBM_ERR_BAD_OPTION;
  if (!confined) {
    // Before the first byte of the file: the format's libraries, then the filter.
    if (request.op == Op::kFramesOpen) PrepareFrames();
    else PrepareFormat(request.ft);
    if (!Confine()) return GBM_ERR_READ;
    confined = true;
  }
  const int file = fds[0];
  switch (request.op) {
    case Op::kHeader: {
#ifdef VIMORA_SANDBOX_TEST_HOOKS
      GBM_ERR rc = Misbehave(request.options, &answer->header);
      if (rc >= 0) return rc;
#endif
      return ReadHeaderHere(request.name, file, request.ft, &answer->header, request.options);
    }
    case Op::kPalette: {
      // The reader may note more in the header's private area: it goes back with the answer.
      GBM_ERR rc = ReadPaletteHere(file, request.ft, &request.header, answer->palette);
      answer->header = request.header;
      return rc;
    }
    case Op::kData: {
      std::vector<Destination::Mapped> pieces;
      if (!MapDestination(request, fds.data() + 1, fds.size() - 1, &pieces)) return GBM_ERR_BAD_OPTION;
      GBM_ERR rc = ReadDataHere(file, request.ft, &request.header, destination.base);
      answer->header = request.header;
      if (rc == GBM_ERR_OK) answer->written = destination.bytes;
      return rc;
    }
    case Op::kMetadata:
      return ReadMetadataHere(file, request.ft, request.options, &answer->metadata);
    case Op::kFramesOpen: {
      if (playing.player != nullptr) return GBM_ERR_BAD_OPTION;
      playing.player = LocalFramesOpen(file);
      if (playing.player == nullptr) return GBM_ERR_READ;
      *keepFile = true;
      answer->width = LocalFramesWidth(playing.player);
      answer->height = LocalFramesHeight(playing.player);
      answer->loops = LocalFramesLoops(playing.player);
      return GBM_ERR_OK;
    }
    case Op::kFramesNext: {
      if (playing.player == nullptr) return GBM_ERR_BAD_OPTION;
      const size_t bytes = size_t(LocalFramesWidth(playing.player)) * size_t(LocalFramesHeight(playing.player)) * 4;
      if (playing.canvas == nullptr) {
        if (fds.size() < 2 || request.bytes != bytes) return GBM_ERR_BAD_OPTION;
        void *map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fds[1], 0);
        if (map == MAP_FAILED) return GBM_ERR_MEM;
        playing.canvas = static_cast<uint8_t *>(map);
        playing.bytes = bytes;
      }
      const uint8_t *rgba = nullptr;
      int delay = 0;
      answer->frame = LocalFramesNext(playing.player, &rgba, &delay);
      answer->delayMs = delay;
      if (rgba != nullptr) std::memcpy(playing.canvas, rgba, playing.bytes);
      return GBM_ERR_OK;
    }
    default:
      return GBM_ERR_BAD_OPTION;
  }
}

}  // namespace
}  // namespace codec::sandbox

int main() {
  using namespace codec::sandbox;
  // Keeps only the socket and standard error. It ends when the viewer closes the socket (also
  // when the viewer dies), or at its processor-time limit.
  close(0);
  close(1);
  close_range(kSocketFd + 1, ~0U, 0);
  // Thread stacks count against the data limit whether used or not: a modest default.
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) == 0) {
    pthread_attr_setstacksize(&attr, size_t(4) << 20);
    pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
  }
  const GbmServices services = {FillDestination, WriteDestination, nullptr, nullptr};
  gbm_set_services(&services);
  // Loaded now what the C library loads from files on first use (libjxl asks the local time).
  tzset();
  Answer hello{};
  hello.op = Op::kHello;
  hello.version = kVersion;
  hello.confinable = Confinable() ? 1 : 0;
  if (!Send(hello)) _exit(1);
  auto request = std::make_unique<Request>();
  for (;;) {
    std::vector<int> fds;
    if (!Receive(request.get(), &fds)) _exit(0);
    auto answer = std::make_unique<Answer>();
    answer->op = request->op;
    bool keepFile = false;
    codec::ClearReason();
    answer->rc = Serve(*request, fds, answer.get(), &keepFile);
    if (answer->rc != GBM_ERR_OK) std::snprintf(answer->reason, sizeof answer->reason, "%s", codec::ReasonFor(answer->rc));
    if (!Send(*answer)) _exit(1);
    // A picture's data read is the last call for it; the viewer starts another decoder.
    if (request->op == Op::kData || request->op == Op::kMetadata) _exit(0);
    for (size_t i = keepFile ? 1 : 0; i < fds.size(); ++i) close(fds[i]);
  }
}
