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

// Memory left under the memory cgroups the process is in: /proc/self/cgroup's text and the
// mount point of the cgroup file systems (v2 memory.max less memory.current, v1
// memory.limit_in_bytes less memory.usage_in_bytes, the lowest of every group up to the root).
// UINT64_MAX when no group sets a limit.
uint64_t CgroupMemoryRoom(const std::string &procCgroup, const std::string &mountRoot);

// Makes every exit the process sees (a return from main, exit, SIGTERM, SIGINT, SIGHUP) remove
// the new files of replacements not yet committed. The process start-up calls it once, before
// any thread starts. kernel/replace.cpp
void RemoveUnfinishedReplacementsOnExit();

}  // namespace host
