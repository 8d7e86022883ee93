// Per-thread last error, settings from the environment, and the event trace.
#include "internal/services.h"

#include "host_runtime.h"

#include <sched.h>

#include <thread>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace host {

namespace {

// Keeps an error code per thread, reads settings from the environment, writes the trace and counts
// usable cores. The first call of Trace or TraceEnabled builds the one TraceFile, which takes its
// path from Setting; later changes to that variable have no effect. With no path, or a file that
// cannot be opened, tracing stays off and Trace does nothing.
thread_local uint32_t lastError = 0;

// The trace file stays open for the whole run; one lock keeps lines whole.
class TraceFile {
 public:
  TraceFile() {
    std::string path = Setting("TRACE");
    // Append mode keeps earlier contents, and "e" closes the file on exec so that child programs
    // do not inherit it.
    if (!path.empty()) file_ = std::fopen(path.c_str(), "ae");
  }
  ~TraceFile() {
    if (file_) std::fclose(file_);
  }
  bool enabled() const { return file_ != nullptr; }
  void Write(const std::string &kind, const std::string &details) {
    if (!file_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(file_, "%s %s\n", kind.c_str(), details.c_str());
    // Flushing each line keeps it even if the process dies right afterwards.
    std::fflush(file_);
  }

 private:
  std::mutex mutex_;
  std::FILE *file_ = nullptr;
};

TraceFile &Tracer() {
  static TraceFile tracer;
  return tracer;
}

}  // namespace

void SetLastError(uint32_t error) { lastError = error; }
uint32_t LastError() { return lastError; }

std::string Setting(const char *name) {
  std::string variable = std::string("VIMORA_") + name;
  const char *value = std::getenv(variable.c_str());
  // An unset variable and an empty one look the same to callers.
  return value ? value : "";
}

bool TraceEnabled() { return Tracer().enabled(); }

void Trace(const std::string &kind, const std::string &details) { Tracer().Write(kind, details); }

unsigned UsableCores() {
  cpu_set_t cpus;
  // The affinity mask counts the processors this process may run on, which can be fewer than the
  // machine has. The fallback may report 0, hence the minimum of 1 below.
  unsigned n = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? unsigned(CPU_COUNT(&cpus))
                                                             : std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

}  // namespace host

// For the libraries the program hands the trace to (host_runtime.h).
extern "C" void vimora_trace(const char *kind, const char *details) { host::Trace(kind, details); }
