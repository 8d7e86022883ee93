// Current drive and directory, system values and wildcard name editing.
#include <sys/resource.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "host_dos.h"
#include "internal/paths.h"
#include "internal/services.h"

namespace {

// The longest host path the program is told about; names longer than this still open.
constexpr ULONG kMaxPathLength = 260;

// A number read from the start of a file; false when the file is missing or holds no number
// ("max" and the like).
bool ReadNumber(const std::string &path, uint64_t *value) {
  FILE *f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  unsigned long long v = 0;
  bool ok = std::fscanf(f, "%llu", &v) == 1;
  std::fclose(f);
  if (ok) *value = uint64_t(v);
  return ok;
}

// The process's own figure of a /proc/self/status field, in bytes; 0 when unknown.
uint64_t StatusBytes(const char *field) {
  uint64_t bytes = 0;
  if (FILE *f = std::fopen("/proc/self/status", "r")) {
    char line[128];
    unsigned long long kb = 0;
    size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, field, n) == 0 && std::sscanf(line + n, ": %llu kB", &kb) == 1)
        bytes = uint64_t(kb) * 1024;
    std::fclose(f);
  }
  return bytes;
}

// Room left under a resource limit, given what the process already uses of it.
uint64_t RoomUnder(int resource, uint64_t used) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return uint64_t(limit.rlim_cur) > used ? uint64_t(limit.rlim_cur) - used : 0;
}

// Free memory as the kernel estimates it (MemAvailable), bounded by what is left under the
// memory cgroup and of the address-space and data-segment limits; UINT64_MAX when none is
// known.
uint64_t AvailableMemory() {
  uint64_t avail = UINT64_MAX;
  if (FILE *f = std::fopen("/proc/meminfo", "r")) {
    char line[128];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) avail = uint64_t(kb) * 1024;
    std::fclose(f);
  }
  std::string cgroups;
  if (FILE *f = std::fopen("/proc/self/cgroup", "r")) {
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && cgroups.size() < 65536)
      cgroups.append(buffer, n);
    std::fclose(f);
  }
  avail = std::min(avail, host::CgroupMemoryRoom(cgroups, "/sys/fs/cgroup"));
  avail = std::min(avail, RoomUnder(RLIMIT_AS, StatusBytes("VmSize")));
  // Since Linux 4.7 the data limit counts every private writable mapping: the heap's too.
  avail = std::min(avail, RoomUnder(RLIMIT_DATA, StatusBytes("VmData")));
  return avail;
}

}  // namespace

namespace host {

uint64_t CgroupMemoryRoom(const std::string &procCgroup, const std::string &mountRoot) {
  uint64_t room = UINT64_MAX;
  // Limits at or above this are the kernel's "no limit" (v1 reports a huge page-aligned value).
  const uint64_t kNoLimit = uint64_t(1) << 62;
  size_t start = 0;
  while (start < procCgroup.size()) {
    size_t end = procCgroup.find('\n', start);
    if (end == std::string::npos) end = procCgroup.size();
    std::string line = procCgroup.substr(start, end - start);
    start = end + 1;
    // "hierarchy-id:controllers:path"; v2 has id 0 and no controllers.
    size_t first = line.find(':'), second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    if (path.find("..") != std::string::npos || path.empty() || path[0] != '/') continue;
    std::string hierarchy, limitFile, usageFile;
    bool v1 = false;
    for (size_t at = 0; at <= controllers.size();) {
      size_t comma = controllers.find(',', at);
      if (comma == std::string::npos) comma = controllers.size();
      if (controllers.compare(at, comma - at, "memory") == 0) v1 = true;
      at = comma + 1;
    }
    if (v1) {
      hierarchy = mountRoot + "/memory";
      limitFile = "memory.limit_in_bytes";
      usageFile = "memory.usage_in_bytes";
    } else if (line.compare(0, 3, "0::") == 0) {
      // Unified alone, or beside v1 controllers (the hybrid layout mounts it below).
      struct stat info;
      hierarchy = ::stat((mountRoot + "/unified").c_str(), &info) == 0 ? mountRoot + "/unified"
                                                                      : mountRoot;
      limitFile = "memory.max";
      usageFile = "memory.current";
    } else {
      continue;
    }
    // A namespaced mount shows the process's own group as the root: the path is then not there.
    std::string dir = hierarchy + (path == "/" ? "" : path);
    struct stat info;
    if (::stat(dir.c_str(), &info) != 0) dir = hierarchy;
    // Every group up to the root bounds the ones below it.
    for (;;) {
      uint64_t limit = 0, usage = 0;
      if (ReadNumber(dir + "/" + limitFile, &limit) && limit < kNoLimit) {
        ReadNumber(dir + "/" + usageFile, &usage);
        room = std::min(room, limit > usage ? limit - usage : 0);
      }
      if (dir.size() <= hierarchy.size()) break;
      dir = dir.substr(0, dir.rfind('/'));
    }
  }
  return room;
}

}  // namespace host

namespace {

ULONG SystemValue(ULONG index) {
  switch (index) {
    case QSV_MAX_PATH_LENGTH: return kMaxPathLength;
    case QSV_MS_COUNT:
      // The steady clock does not step back when the time of day is set, so the difference of two
      // readings gives elapsed time.
      return ULONG(std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch()).count());
    case QSV_TOTAVAILMEM: {
      uint64_t avail = AvailableMemory();
      // Clamped, because keeping only the low 32 bits would turn exactly 4 GiB into 0.
      return avail > 0xFFFFFFFFu ? 0xFFFFFFFFu : ULONG(avail);
    }
    default: return 0;
  }
}

// Level-1 wildcard editing of one name (see host_dos.h).
std::string EditName(const std::string &source, const std::string &pattern) {
  std::string out;
  // s is the read position in source. For "report.txt" and "*.bak", the star copies "report" and
  // stops at 6, the dot moves s to 7, and b, a, k replace the old extension: "report.bak".
  size_t s = 0;
  for (size_t p = 0; p < pattern.size(); ++p) {
    char c = pattern[p];
    if (c == '*') {
      size_t end = source.size();
      if (p + 1 < pattern.size() && pattern[p + 1] != '*' && pattern[p + 1] != '?') {
        // Searching from the end lets the star run to the last match: "a.b.c" with "*.x" copies
        // "a.b" and gives "a.b.x". If the character is missing or lies before s, the star takes
        // the whole rest.
        size_t found = source.rfind(pattern[p + 1]);
        if (found != std::string::npos && found >= s) end = found;
      }
      out += source.substr(s, end - s);
      s = end;
    } else if (c == '?') {
      if (s < source.size() && source[s] != '.') out += source[s++];
    } else if (c == '.') {
      out += '.';
      // Whatever is left of the source's part before its dot is dropped.
      size_t dot = source.find('.', s);
      s = dot == std::string::npos ? source.size() : dot + 1;
    } else {
      out += c;
      // A literal overtypes one source character but does not step over a dot: "ab.txt" with
      // "xyz*" uses up "ab" on x and y, z leaves the dot in place, and the star adds ".txt" to
      // give "xyz.txt".
      if (s < source.size() && source[s] != '.') ++s;
    }
  }
  // A pattern such as "*.*" leaves a bare dot on a name without extension.
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

}  // namespace

APIRET DosSetDefaultDisk(ULONG disknum) { return host::SetCurrentDrive(disknum); }

APIRET DosQueryCurrentDisk(PULONG pdisknum, PULONG plogical) {
  if (!pdisknum || !plogical) return ERROR_INVALID_PARAMETER;
  *pdisknum = host::CurrentDrive();
  *plogical = 0;
  // Bit 0 is drive A, so a system with only C mapped reports 4.
  for (uint32_t drive : host::MappedDrives()) *plogical |= 1u << (drive - 1);
  return NO_ERROR;
}

APIRET DosSetCurrentDir(PCSZ pszDir) {
  if (!pszDir) return ERROR_INVALID_PARAMETER;
  return host::SetCurrentDir(pszDir);
}

APIRET DosQueryCurrentDir(ULONG disknum, PBYTE pBuf, PULONG pcbBuf) {
  if (!pcbBuf) return ERROR_INVALID_PARAMETER;
  // Disk number 0 stands for the current drive.
  ULONG drive = disknum ? disknum : host::CurrentDrive();
  if (host::DriveRoot(drive).empty()) return ERROR_INVALID_DRIVE;
  std::string dir = host::CurrentDir(drive);
  // The size includes the closing zero, so "home\ann" needs 9 bytes. A null buffer is the way to
  // ask for the size.
  if (!pBuf || *pcbBuf < dir.size() + 1) {
    *pcbBuf = ULONG(dir.size() + 1);
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memcpy(pBuf, dir.c_str(), dir.size() + 1);
  return NO_ERROR;
}

APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf) {
  if (!pBuf || iStart == 0 || iStart > iLast || iLast > QSV_MAX) return ERROR_INVALID_PARAMETER;
  // Dividing the buffer size, instead of multiplying the count, cannot overflow. Values 5 to 7
  // need room for three.
  if (cbBuf / sizeof(ULONG) < iLast - iStart + 1) return ERROR_BUFFER_OVERFLOW;
  ULONG *values = static_cast<ULONG *>(pBuf);
  // The first requested value goes to the start of the buffer, whatever its index; an index that
  // SystemValue does not handle yields 0.
  for (ULONG i = iStart; i <= iLast; ++i) values[i - iStart] = SystemValue(i);
  return NO_ERROR;
}

APIRET DosEditName(ULONG metalevel, PCSZ pszSource, PCSZ pszEdit, PBYTE pszTarget, ULONG cbTarget) {
  if (metalevel != 1 || !pszSource || !pszEdit || !pszTarget) return ERROR_INVALID_PARAMETER;
  std::string result = EditName(pszSource, pszEdit);
  // The target is left untouched when the name and its closing zero do not fit.
  if (result.size() + 1 > cbTarget) return ERROR_BUFFER_OVERFLOW;
  std::memcpy(pszTarget, result.c_str(), result.size() + 1);
  return NO_ERROR;
}
