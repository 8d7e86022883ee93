// Services every host component uses: the calling thread's last error, settings, the trace,
// the processor count.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The error WinGetLastError reports for the calling thread (0: none).
void SetLastError(uint32_t error);
uint32_t LastError();

// Host settings come from environment variables VIMORA_<NAME>; empty when unset.
std::string Setting(const char *name);

// VIMORA_TRACE=FILE: appends one line per observable event ("<kind> <details>"). Off by default.
bool TraceEnabled();
void Trace(const std::string &kind, const std::string &details);

// The processors the process may run on (its affinity mask, as taskset sets it), at least 1:
// what helper threads and spinning waits are sized by, not the machine's count.
unsigned UsableCores();

// Makes every exit the process sees (a return from main, exit, SIGTERM, SIGINT, SIGHUP) remove
// the new files of replacements not yet committed. The process start-up calls it once, before
// any thread starts. kernel/replace.cpp
void RemoveUnfinishedReplacementsOnExit();

}  // namespace host
