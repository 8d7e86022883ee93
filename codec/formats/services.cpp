/*
 * Holds the program's callbacks in one set shared by all threads, and a failure reason kept
 * separately for each thread. A read clears the reason first, Because records a code with its text
 * on the way, and Finished stores the code the call ended with. gbm_err_reason then joins the last
 * two.
 */
#include "services.h"

#include <atomic>

namespace codec {

namespace {

// Each member on its own: a test may register again while another thread reads.
struct Registered {
  std::atomic<decltype(GbmServices::fill)> fill{nullptr};
  std::atomic<decltype(GbmServices::write)> write{nullptr};
  std::atomic<decltype(GbmServices::pieces)> pieces{nullptr};
  std::atomic<decltype(GbmServices::trace)> trace{nullptr};
};
Registered registered;

struct Reason {
  GBM_ERR code = GBM_ERR_OK;  // the code `why` explains
  std::string why;
  GBM_ERR last = GBM_ERR_OK;  // what the thread's last read call returned
};
thread_local Reason reason;

}  // namespace

GbmServices Services() {
  return GbmServices{registered.fill.load(), registered.write.load(), registered.pieces.load(), registered.trace.load()};
}

void TraceLine(const std::string &kind, const std::string &details) {
  if (auto trace = registered.trace.load()) trace(kind.c_str(), details.c_str());
}

GBM_ERR Because(GBM_ERR code, const std::string &why) {
  reason.code = code;
  reason.why = why;
  return code;
}

void ClearReason() {
  reason.code = GBM_ERR_OK;
  reason.why.clear();
}

const char *ReasonFor(GBM_ERR code) {
  // The text is used only if it was recorded for this same code; otherwise the general gbm_err
  // text is returned. The pointer leads into the thread's own string, so a later Because or
  // ClearReason on that thread can invalidate it.
  if (code != GBM_ERR_OK && code == reason.code && !reason.why.empty()) return reason.why.c_str();
  return gbm_err(code);
}

GBM_ERR Finished(GBM_ERR code) {
  reason.last = code;
  return code;
}

}  // namespace codec

extern "C" {

void gbm_set_services(const GbmServices *services) {
  // Null clears all four callbacks, since GbmServices{} holds null pointers.
  const GbmServices given = services ? *services : GbmServices{};
  codec::registered.fill = given.fill;
  codec::registered.write = given.write;
  codec::registered.pieces = given.pieces;
  codec::registered.trace = given.trace;
}

const char *gbm_err_reason(void) { return codec::ReasonFor(codec::reason.last); }

}  // extern "C"
