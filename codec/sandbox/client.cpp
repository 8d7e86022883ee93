// The viewer's side of the decoder processes. One decoder reads one picture (its header, palette
// and data) and is then replaced, so a decoder that a hostile file took over never sees another
// file. One idle decoder waits, started ahead of need. Every answer is checked against what was
// asked before anything of it is used; a decoder that crashes, is stopped by its filter or a
// limit, overruns its time or answers nonsense makes the read fail as an unreadable file does.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cores.h"
#include "pixels.h"
#include "sandbox/protocol.h"
#include "sandbox/sandbox.h"
#include "services.h"

namespace codec::sandbox {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // shadow memory makes a data limit meaningless
#else
constexpr bool kSanitized = false;
#endif

constexpr char kDecoderName[] = "vimora-decoder";
// The read rule's 64 MiB, and as much again for the allocator's own overhead, so that a library
// that keeps to the rule by its own count meets its own limit before the kernel's.
constexpr size_t kHeadroom = size_t(128) << 20;
constexpr size_t kLibraries = size_t(32) << 20;     // data of the libraries a format loads
constexpr size_t kThreadStack = size_t(4) << 20;    // the decoder's default thread stack

void Trace(const std::string &details) { TraceLine("sandbox", details); }

// Said once on standard error and in the trace: reads stay in this process.
void SayInProcess(const std::string &why) {
  static std::once_flag once;
  std::call_once(once, [&] {
    std::fprintf(stderr, "vimora: pictures are decoded in the viewer's own process: %s\n", why.c_str());
    Trace("in-process " + why);
  });
}

unsigned Seconds() {
  const char *v = std::getenv("VIMORA_SANDBOX_SECONDS");
  long s = v ? std::strtol(v, nullptr, 10) : 0;
  return s > 0 && s < 3600 ? unsigned(s) : 30;
}

// The decoder beside the executable: in the folders its run path names, as modules are found.
std::string FindDecoder() {
  void *program = dlopen(nullptr, RTLD_NOW);
  Dl_serinfo size;
  if (program == nullptr || dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0 || size.dls_size < sizeof size) return {};
  std::unique_ptr<char[]> storage(new char[size.dls_size]);
  auto *info = reinterpret_cast<Dl_serinfo *>(storage.get());
  info->dls_size = size.dls_size;
  info->dls_cnt = size.dls_cnt;
  if (dlinfo(program, RTLD_DI_SERINFO, info) != 0) return {};
  for (unsigned i = 0; i < info->dls_cnt; ++i) {
    std::string path = std::string(info->dls_serpath[i].dls_name) + "/" + kDecoderName;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

struct Decoder {
  pid_t pid = -1;
  int socket = -1;
  bool greeted = false;
  size_t baseline = 0;  // its data size when idle

  ~Decoder() { End(); }
  void End() {
    if (socket >= 0) close(socket);
    socket = -1;
    if (pid > 0) {
      kill(pid, SIGKILL);
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid = -1;
  }
};

std::string SignalName(int sig) {
  switch (sig) {
    case SIGSYS: return "SIGSYS (a system call its filter forbids)";
    case SIGXCPU: return "SIGXCPU (its processor-time limit)";
    case SIGKILL: return "SIGKILL (its processor-time limit or the viewer)";
    case SIGSEGV: return "SIGSEGV (a crash)";
    case SIGABRT: return "SIGABRT (it aborted)";
    case SIGBUS: return "SIGBUS (a crash)";
    default: return "signal " + std::to_string(sig);
  }
}

// Ends a decoder that failed, saying why in the trace: how it ended, or that the viewer
// stopped it (it gave no answer in time).
void Fail(std::unique_ptr<Decoder> &d, const std::string &what) {
  if (!d) return;
  std::string why = what;
  if (d->pid > 0) {
    pollfd p{d->socket, POLLIN, 0};
    bool gone = poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
    if (!gone) {
      kill(d->pid, SIGKILL);
      why += " in " + std::to_string(Seconds()) + " s; stopped by the viewer";
    }
    int status = 0;
    pid_t got;
    while ((got = waitpid(d->pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (got == d->pid && gone)
      why += WIFSIGNALED(status) ? ": killed by " + SignalName(WTERMSIG(status))
                                 : ": exited with status " + std::to_string(WEXITSTATUS(status));
    d->pid = -1;
  }
  Trace("decoder failed: " + why);
  Because(GBM_ERR_READ, "the decoder process failed: " + why);
  d.reset();
}

// The decoder's reason for a failure, as text fit for a trace line: it comes from the process
// that read the file, so nothing of it is trusted to be a string or printable.
void TakeReason(const Answer &answer) {
  std::string why;
  for (size_t i = 0; i < sizeof answer.reason && answer.reason[i] != '\0'; ++i) {
    unsigned char c = static_cast<unsigned char>(answer.reason[i]);
    why += c >= 0x20 && c < 0x7F ? char(c) : '?';
  }
  Because(answer.rc, why);
}

size_t DataSize(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmData:", 0) == 0) return size_t(std::strtoull(line.c_str() + 7, nullptr, 10)) << 10;
  return 0;
}

void Limit(pid_t pid, __rlimit_resource resource, rlim_t soft, rlim_t hard) {
  rlimit limit{soft, hard};
  prlimit(pid, resource, &limit, nullptr);
}

// A decoder playing an animation runs as long as it plays: its processor time is not limited
// (each frame's answer still is, by the viewer's wait).
std::unique_ptr<Decoder> Spawn(const std::string &path, bool playsFrames = false) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
  auto d = std::make_unique<Decoder>();
  d->socket = pair[0];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[1], kSocketFd);
  posix_spawn_file_actions_addclosefrom_np(&actions, kSocketFd + 1);
  // An empty environment; a sanitizer build passes its runtime's options on.
  std::vector<std::string> keep;
  if (kSanitized)
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char *v = std::getenv(name)) keep.push_back(std::string(name) + "=" + v);
  std::vector<char *> env;
  for (std::string &e : keep) env.push_back(e.data());
  env.push_back(nullptr);
  char *argv[] = {const_cast<char *>(kDecoderName), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pair[1]);
  if (rc != 0) return nullptr;
  d->pid = pid;
  // No core files of a hostile picture's crash (the soft limit: the decoder cannot raise it, its
  // filter forbids the call, and a sanitizer runtime starting in it sets the same); a
  // processor-time limit in the kernel.
  rlimit core{};
  if (prlimit(pid, RLIMIT_CORE, nullptr, &core) == 0) Limit(pid, RLIMIT_CORE, 0, core.rlim_max);
  if (!playsFrames) Limit(pid, RLIMIT_CPU, Seconds(), Seconds() + 2);
  return d;
}

// Waits for an answer of op; false when none came in time, or it is not one.
bool Await(Decoder &d, Op op, Answer *answer) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds());
  for (;;) {
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) return false;
    pollfd p{d.socket, POLLIN, 0};
    int ready = poll(&p, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t got = recv(d.socket, answer, sizeof *answer, MSG_TRUNC | MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    return got == ssize_t(sizeof *answer) && answer->op == op;
  }
}

enum class Greeting { kReady, kFailed, kUnconfinable };

Greeting Greet(Decoder &d) {
  if (d.greeted) return Greeting::kReady;
  auto hello = std::make_unique<Answer>();
  if (!Await(d, Op::kHello, hello.get()) || hello->version != kVersion) return Greeting::kFailed;
  if (!hello->confinable) return Greeting::kUnconfinable;
  d.greeted = true;
  d.baseline = DataSize(d.pid);
  return Greeting::kReady;
}

bool SendRequest(Decoder &d, const Request &request, const std::vector<int> &fds) {
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * (1 + kMaxPieces))] = {};
  iovec io{const_cast<Request *>(&request), sizeof request};
  msghdr msg{};
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
  cmsghdr *c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
  std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
  ssize_t sent;
  do {
    sent = sendmsg(d.socket, &msg, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == ssize_t(sizeof request);
}

// The picture file, opened anew for reading only: the decoder shares neither the viewer's
// access mode nor its file position.
int ReadOnlyCopy(int fd) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  int copy = open(path, O_RDONLY | O_CLOEXEC);
  if (copy >= 0) {
    struct stat a, b;
    if (fstat(fd, &a) == 0 && fstat(copy, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) return copy;
    close(copy);
  }
  return -1;
}

struct Session {
  dev_t dev;
  ino_t ino;
  std::unique_ptr<Decoder> decoder;
};

}  // namespace

struct RemoteFrames {
  std::unique_ptr<Decoder> decoder;
  int fd = -1;       // the viewer's descriptor of the file
  int canvas = -1;   // the memory file the decoder copies each frame into
  const uint8_t *map = nullptr;
  size_t bytes = 0;
  int w = 0, h = 0, loops = 0;
  ~RemoteFrames() {
    if (map != nullptr) munmap(const_cast<uint8_t *>(map), bytes);
    if (canvas >= 0) close(canvas);
  }
};

namespace {

class Sandbox {
 public:
  void Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_) return;
    started_ = true;
    const char *setting = std::getenv("VIMORA_SANDBOX");
    if (setting != nullptr && std::strcmp(setting, "off") == 0) {
      Trace("off (VIMORA_SANDBOX=off)");
      return;
    }
    path_ = FindDecoder();
    if (path_.empty()) {
      SayInProcess(std::string("no ") + kDecoderName + " beside the program");
      return;
    }
    idle_ = Spawn(path_);
    if (!idle_) {
      SayInProcess(std::string("cannot start ") + path_);
      return;
    }
    serving_ = true;
    Trace("decoder " + path_);
  }

  bool Serves() {
    std::lock_guard<std::mutex> lock(mutex_);
    return serving_;
  }

  GBM_ERR Header(const char *name, int fd, int ft, GbmImageHeader *header, const char *options) {
    if (!header || fd < 0) return GBM_ERR_BAD_OPTION;
    std::memset(header, 0, sizeof *header);
    struct stat st;
    if (fstat(fd, &st) != 0) return GBM_ERR_READ;
    Drop(fd);  // a new header read starts a new picture
    auto request = std::make_unique<Request>();
    request->op = Op::kHeader;
    request->ft = ft;
    if (!Copy(request->name, name ? name : "") || !Copy(request->options, options ? options : ""))
      return GBM_ERR_BAD_OPTION;
    std::unique_ptr<Decoder> d = Take();
    if (!d) return Fallback() ? ReadHeaderHere(name, fd, ft, header, options) : GBM_ERR_READ;
    SetDataLimit(*d, 0);
    auto answer = std::make_unique<Answer>();
    GBM_ERR rc = Call(d, *request, fd, {}, answer.get());
    if (rc != GBM_ERR_OK) return rc;
    if (answer->rc == GBM_ERR_OK && !SizeAcceptable(answer->header)) {
      Fail(d, "answer refused: a header of " + std::to_string(answer->header.w) + "x" +
                  std::to_string(answer->header.h) + "x" + std::to_string(answer->header.bpp));
      return GBM_ERR_READ;
    }
    if (answer->rc == GBM_ERR_OK) {
      *header = answer->header;
      Keep(fd, st, std::move(d));
    }
    return answer->rc;
  }

  GBM_ERR Palette(int fd, int ft, GbmImageHeader *header, GbmPaletteEntry *palette) {
    if (!header || !palette || fd < 0) return GBM_ERR_BAD_OPTION;
    if (!SizeAcceptable(*header)) return GBM_ERR_BAD_SIZE;
    if (header->bpp == 24) return GBM_ERR_OK;
    auto request = std::make_unique<Request>();
    request->op = Op::kPalette;
    request->ft = ft;
    request->header = *header;
    std::unique_ptr<Decoder> d = Resume(fd);
    if (!d) return GBM_ERR_READ;
    auto answer = std::make_unique<Answer>();
    GBM_ERR rc = Call(d, *request, fd, {}, answer.get());
    if (rc != GBM_ERR_OK) return rc;
    if (!TakeHeaderBack(d, *answer, header)) return GBM_ERR_READ;
    if (answer->rc == GBM_ERR_OK) std::memcpy(palette, answer->palette, sizeof(GbmPaletteEntry) << header->bpp);
    struct stat st;
    if (fstat(fd, &st) == 0) Keep(fd, st, std::move(d));
    return answer->rc;
  }

  GBM_ERR Data(int fd, int ft, GbmImageHeader *header, uint8_t *data) {
    if (!header || !data || fd < 0) return GBM_ERR_BAD_OPTION;
    if (!SizeAcceptable(*header)) return GBM_ERR_BAD_SIZE;
    const size_t bytes = Stride(header->w, header->bpp) * size_t(header->h);
    auto request = std::make_unique<Request>();
    request->op = Op::kData;
    request->ft = ft;
    request->header = *header;
    request->bytes = bytes;
    // In place when the destination is the heap's memory files; else a memory file of its own,
    // copied out afterwards.
    std::vector<int> pieces;
    int fds[kMaxPieces];
    uint64_t offsets[kMaxPieces], lengths[kMaxPieces];
    const GbmServices services = Services();
    size_t n = services.pieces != nullptr ? services.pieces(data, bytes, fds, offsets, lengths, kMaxPieces) : 0;
    int own = -1;
    if (n > 0 && n <= kMaxPieces) {
      for (size_t i = 0; i < n; ++i) {
        pieces.push_back(fds[i]);
        request->piece[i] = Piece{offsets[i], lengths[i]};
      }
    } else {
      // Holding what the buffer holds, so that bytes the reader leaves (row padding) stay.
      own = memfd_create("vimora-picture", MFD_CLOEXEC);
      if (own < 0 || ftruncate(own, off_t(bytes)) != 0 || !CopyIn(own, data, bytes)) {
        if (own >= 0) close(own);
        return GBM_ERR_MEM;
      }
      pieces.push_back(own);
      request->piece[0] = Piece{0, bytes};
      n = 1;
    }
    request->pieces = uint32_t(n);
    std::unique_ptr<Decoder> d = Resume(fd);
    if (!d) {
      if (own >= 0) close(own);
      return GBM_ERR_READ;
    }
    SetDataLimit(*d, bytes);
    auto answer = std::make_unique<Answer>();
    // While the decoder works, this process makes the destination's pages and its page tables
    // for them (the decoder's writes then find the pages made, and showing the picture faults
    // none): the work a read in this process does on the way, done beside the decoder's.
    GBM_ERR rc = Call(d, *request, fd, pieces, answer.get(), [&] {
      if (own < 0 && !FilledByTheKernel(ft)) Populate(data, bytes);
    });
    if (rc == GBM_ERR_OK && answer->rc == GBM_ERR_OK && answer->written != bytes) {
      Fail(d, "answer refused: " + std::to_string(answer->written) + " bytes written of " + std::to_string(bytes));
      rc = GBM_ERR_READ;
    }
    if (rc == GBM_ERR_OK && !TakeHeaderBack(d, *answer, header)) rc = GBM_ERR_READ;
    if (rc == GBM_ERR_OK) rc = answer->rc;

    if (own >= 0) {
      if (rc == GBM_ERR_OK && !CopyOut(own, data, bytes)) rc = GBM_ERR_READ;
      close(own);
    }
    return rc;  // d ends here: one decoder, one picture
  }

  // An animation's player, in a decoder of its own that lives as long as it plays.
  std::unique_ptr<RemoteFrames> OpenFrames(int fd) {
    std::unique_ptr<Decoder> d = Spawn(path_, true);
    if (!d || Greet(*d) != Greeting::kReady) {
      if (d) Fail(d, "no greeting");
      return nullptr;
    }
    SetDataLimit(*d, 0);
    auto request = std::make_unique<Request>();
    request->op = Op::kFramesOpen;
    request->ft = -1;
    auto answer = std::make_unique<Answer>();
    if (Call(d, *request, fd, {}, answer.get()) != GBM_ERR_OK || answer->rc != GBM_ERR_OK) return nullptr;
    if (answer->width < 1 || answer->height < 1 || int64_t(answer->width) * answer->height > kMostFramePels ||
        answer->loops < 0) {
      Fail(d, "answer refused: an animation of " + std::to_string(answer->width) + "x" + std::to_string(answer->height));
      return nullptr;
    }
    auto frames = std::make_unique<RemoteFrames>();
    frames->w = answer->width, frames->h = answer->height, frames->loops = answer->loops;
    frames->bytes = size_t(frames->w) * size_t(frames->h) * 4;
    frames->fd = fd;
    frames->canvas = memfd_create("vimora-frames", MFD_CLOEXEC);
    if (frames->canvas < 0 || ftruncate(frames->canvas, off_t(frames->bytes)) != 0) return nullptr;
    void *map = mmap(nullptr, frames->bytes, PROT_READ, MAP_SHARED, frames->canvas, 0);
    if (map == MAP_FAILED) return nullptr;
    frames->map = static_cast<const uint8_t *>(map);
    SetDataLimit(*d, frames->bytes);
    frames->decoder = std::move(d);
    return frames;
  }

  int NextFrame(RemoteFrames &frames, const uint8_t **rgba, int *delayMs) {
    *rgba = frames.map;
    *delayMs = 0;
    if (!frames.decoder) return -1;
    auto request = std::make_unique<Request>();
    request->op = Op::kFramesNext;
    request->ft = -1;
    request->bytes = frames.bytes;
    request->pieces = 1;
    request->piece[0] = Piece{0, frames.bytes};
    auto answer = std::make_unique<Answer>();
    if (Call(frames.decoder, *request, frames.fd, {frames.canvas}, answer.get()) != GBM_ERR_OK) return -1;
    if (answer->rc != GBM_ERR_OK || answer->frame < -1 || answer->frame > 1 || answer->delayMs < 0 ||
        answer->delayMs > 655350) {
      Fail(frames.decoder, "answer refused: frame " + std::to_string(answer->frame));
      return -1;
    }
    *delayMs = answer->delayMs;
    return answer->frame;
  }

  // A read of its own, in a decoder of its own (the save that asks for it reads its source
  // again, outside any picture's reads).
  GBM_ERR Metadata(int fd, int ft, const char *options, GbmMetadata *metadata) {
    if (!metadata || fd < 0) return GBM_ERR_BAD_OPTION;
    metadata->exif_size = 0;
    metadata->srgb = 0;
    auto request = std::make_unique<Request>();
    request->op = Op::kMetadata;
    request->ft = ft;
    if (!Copy(request->options, options ? options : "")) return GBM_ERR_BAD_OPTION;
    std::unique_ptr<Decoder> d = Take();
    if (!d) return Fallback() ? ReadMetadataHere(fd, ft, options, metadata) : GBM_ERR_READ;
    SetDataLimit(*d, 0);
    auto answer = std::make_unique<Answer>();
    GBM_ERR rc = Call(d, *request, fd, {}, answer.get());
    if (rc != GBM_ERR_OK) return rc;
    if (answer->metadata.exif_size > GBM_MAX_EXIF || (answer->metadata.srgb != 0 && answer->metadata.srgb != 1)) {
      Fail(d, "answer refused: metadata of " + std::to_string(answer->metadata.exif_size) + " bytes");
      return GBM_ERR_READ;
    }
    if (answer->rc == GBM_ERR_OK) {
      std::memcpy(metadata->exif, answer->metadata.exif, answer->metadata.exif_size);
      metadata->exif_size = answer->metadata.exif_size;
      metadata->srgb = answer->metadata.srgb;
    }
    return answer->rc;
  }

 private:
  static bool Copy(char (&to)[kMaxText], const char *from) {
    size_t n = std::strlen(from);
    if (n >= kMaxText) return false;
    std::memcpy(to, from, n + 1);
    return true;
  }

  // The header as the decoder left it (its private area), when it describes the same picture.
  static bool TakeHeaderBack(std::unique_ptr<Decoder> &d, const Answer &answer, GbmImageHeader *header) {
    if (answer.header.w != header->w || answer.header.h != header->h || answer.header.bpp != header->bpp) {
      Fail(d, "answer refused: the header changed");
      return false;
    }
    *header = answer.header;
    return true;
  }

  // The types whose readers copy stored rows into the destination's memory files through the
  // kernel (the heap's fill): their pages are made by that copy, and making them here first
  // only races it. The in-process read leaves them unmapped here too.
  static bool FilledByTheKernel(int ft) {
    const char *ext = FormatExtensions(ft);
    if (ext == nullptr) return false;
    for (const char *stored : {"BMP", "TGA", "PBM", "PGM", "PPM", "PNM"})
      if (std::strstr(ext, stored) != nullptr) return true;
    return false;
  }

  static void Populate(uint8_t *data, size_t bytes) {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    uintptr_t from = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(data) + bytes + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
  }

  static bool CopyIn(int fd, const uint8_t *data, size_t bytes) {
    size_t done = 0;
    while (done < bytes) {
      ssize_t put = pwrite(fd, data + done, bytes - done, off_t(done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += size_t(put);
    }
    return true;
  }

  static bool CopyOut(int fd, uint8_t *data, size_t bytes) {
    size_t done = 0;
    while (done < bytes) {
      ssize_t got = pread(fd, data + done, bytes - done, off_t(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += size_t(got);
    }
    return true;
  }

  // Reads stay here only when the kernel refused the decoders' filter before any decoder
  // read: a header a decoder gave is read on by decoders alone, since this process must not
  // trust what it holds.
  bool Fallback() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !serving_ && !used_;
  }

  // The idle decoder, greeted, replaced at once by a new one that starts while this one works.
  std::unique_ptr<Decoder> Take() {
    std::unique_ptr<Decoder> d;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      d = std::move(idle_);
    }
    if (!d) d = Spawn(path_);
    if (!d) return nullptr;
    switch (Greet(*d)) {
      case Greeting::kReady:
        break;
      case Greeting::kFailed:
        Fail(d, "no greeting");
        return nullptr;
      case Greeting::kUnconfinable: {
        std::lock_guard<std::mutex> lock(mutex_);
        if (used_) return nullptr;
        serving_ = false;
        SayInProcess("the kernel refuses the decoder's system-call filter");
        return nullptr;
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    used_ = true;
    if (!idle_) idle_ = Spawn(path_);
    return d;
  }

  std::unique_ptr<Decoder> Resume(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = sessions_.find(fd);
      if (it != sessions_.end()) {
        std::unique_ptr<Decoder> d = std::move(it->second.decoder);
        bool same = it->second.dev == st.st_dev && it->second.ino == st.st_ino;
        sessions_.erase(it);
        if (same && d) return d;
      }
    }
    return Take();
  }

  // The picture's decoder, for its file's later calls.
  void Keep(int fd, const struct stat &st, std::unique_ptr<Decoder> d) {
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_[fd] = Session{st.st_dev, st.st_ino, std::move(d)};
  }

  void Drop(int fd) {
    std::unique_ptr<Decoder> d;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(fd);
    if (it != sessions_.end()) {
      d = std::move(it->second.decoder);
      sessions_.erase(it);
    }
  }

  // The read rule in the kernel: the decoder's own data at most twice the destination and
  // the headroom more, beside what it held idle, the libraries a format loads and its threads'
  // stacks.
  // The hard limit is that of the largest picture: the soft one, which the decoder cannot change
  // (its filter forbids it), goes up from the header's read to the data's.
  void SetDataLimit(Decoder &d, size_t destination) {
    if (kSanitized || d.baseline == 0) return;
    auto limit = [&](size_t bytes) { return d.baseline + kLibraries + kHeadroom + 2 * bytes + UsableCores() * kThreadStack; };
    Limit(d.pid, RLIMIT_DATA, limit(destination), limit(size_t(1) << 31));
  }

  // Sends a request with the file and the pieces; GBM_ERR_READ (the decoder ended) when no
  // proper answer came.
  GBM_ERR Call(std::unique_ptr<Decoder> &d, const Request &request, int fd, const std::vector<int> &pieces, Answer *answer,
               const std::function<void()> &meanwhile = {}) {
    int file = ReadOnlyCopy(fd);
    if (file < 0) return GBM_ERR_READ;
    std::vector<int> fds{file};
    fds.insert(fds.end(), pieces.begin(), pieces.end());
    bool sent = SendRequest(*d, request, fds);
    close(file);
    if (!sent) {
      Fail(d, "request not taken");
      return GBM_ERR_READ;
    }
    if (meanwhile) meanwhile();
    if (!Await(*d, request.op, answer)) {
      Fail(d, "no answer");
      return GBM_ERR_READ;
    }
    if (answer->rc < GBM_ERR_OK || answer->rc > GBM_ERR_WRITE) {
      Fail(d, "answer refused: code " + std::to_string(answer->rc));
      return GBM_ERR_READ;
    }
    if (answer->rc != GBM_ERR_OK) TakeReason(*answer);
    return GBM_ERR_OK;
  }

  std::mutex mutex_;
  bool started_ = false, serving_ = false, used_ = false;
  std::string path_;
  std::unique_ptr<Decoder> idle_;
  std::map<int, Session> sessions_;
};

Sandbox &TheSandbox() {
  static Sandbox *sandbox = new Sandbox;  // never destroyed: workers may read during exit
  return *sandbox;
}

}  // namespace

void Start() { TheSandbox().Start(); }
bool Serves() { return TheSandbox().Serves(); }

GBM_ERR ReadHeader(const char *name, int fd, int ft, GbmImageHeader *header, const char *options) {
  if (FormatExtensions(ft) == nullptr) return GBM_ERR_NOT_FOUND;
  return TheSandbox().Header(name, fd, ft, header, options);
}

GBM_ERR ReadPalette(int fd, int ft, GbmImageHeader *header, GbmPaletteEntry *palette) {
  if (FormatExtensions(ft) == nullptr) return GBM_ERR_NOT_FOUND;
  return TheSandbox().Palette(fd, ft, header, palette);
}

GBM_ERR ReadData(int fd, int ft, GbmImageHeader *header, uint8_t *data) {
  if (FormatExtensions(ft) == nullptr) return GBM_ERR_NOT_FOUND;
  return TheSandbox().Data(fd, ft, header, data);
}

GBM_ERR ReadMetadata(int fd, int ft, const char *options, GbmMetadata *metadata) {
  if (FormatExtensions(ft) == nullptr) return GBM_ERR_NOT_FOUND;
  return TheSandbox().Metadata(fd, ft, options, metadata);
}

RemoteFrames *OpenFrames(int fd) { return fd < 0 ? nullptr : TheSandbox().OpenFrames(fd).release(); }
void CloseFrames(RemoteFrames *frames) { delete frames; }
int FramesWidth(const RemoteFrames *frames) { return frames->w; }
int FramesHeight(const RemoteFrames *frames) { return frames->h; }
int FramesLoops(const RemoteFrames *frames) { return frames->loops; }
int NextFrame(RemoteFrames *frames, const uint8_t **rgba, int *delayMs) {
  return TheSandbox().NextFrame(*frames, rgba, delayMs);
}

}  // namespace codec::sandbox
