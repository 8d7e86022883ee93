// What the program registered for the library (gbm_set_services), and the reason the current
// read fails (gbm_err_reason).
#pragma once

#include <string>

#include "gbm.h"

namespace codec {

// The registered services; members are null where none was given.
GbmServices Services();
// A line of the program's trace, when it registered one.
void TraceLine(const std::string &kind, const std::string &details);

// Records why the current call fails with code and returns code, so that a reader says
// `return Because(GBM_ERR_READ, "...")`. The last reason recorded for the code a call returns is
// the one reported; a reason recorded for another code (a probe that failed on the way) is not.
GBM_ERR Because(GBM_ERR code, const std::string &why);
// Called at the start of every read call.
void ClearReason();
// What gbm_err_reason reports after a call that returned code.
const char *ReasonFor(GBM_ERR code);
// Keeps code as the thread's last result, for gbm_err_reason.
GBM_ERR Finished(GBM_ERR code);

}  // namespace codec
