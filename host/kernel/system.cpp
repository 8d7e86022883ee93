// Current drive and directory, system values and wildcard name editing.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "host_dos.h"
#include "internal/paths.h"

namespace {

// The longest host path the program is told about; names longer than this still open.
constexpr ULONG kMaxPathLength = 260;

// Free memory as the kernel estimates it (MemAvailable), bounded by what is left of the
// address-space limit; UINT64_MAX when neither is known.
uint64_t AvailableMemory() {
  // Starts at the largest value so that a limit found later is always the smaller one, and so that
  // "unknown" needs no separate flag.
  uint64_t avail = UINT64_MAX;
  if (FILE *f = std::fopen("/proc/meminfo", "r")) {
    char line[128];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) avail = uint64_t(kb) * 1024;
    std::fclose(f);
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    unsigned long long pages = 0;
    uint64_t used = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
      // The first number in statm is the total size in pages, the quantity that RLIMIT_AS bounds.
      // If it cannot be read, used stays 0 and the whole limit counts as room.
      if (std::fscanf(f, "%llu", &pages) == 1) used = uint64_t(pages) * uint64_t(sysconf(_SC_PAGESIZE));
      std::fclose(f);
    }
    // The comparison keeps the unsigned subtraction from wrapping to a huge value when usage has
    // reached the limit.
    uint64_t room = uint64_t(limit.rlim_cur) > used ? uint64_t(limit.rlim_cur) - used : 0;
    if (room < avail) avail = room;
  }
  return avail;
}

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
