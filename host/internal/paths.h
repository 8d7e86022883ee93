// Host paths over POSIX: drive letters, '\' or '/', one current directory per drive, and a
// case-insensitive fallback per component, so that upper-cased names still open on Linux.
// Every host file service (DosOpen, DosDelete, the runtime's open and fopen, the file dialog)
// resolves through here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Drives are numbered 1 (A) to 26 (Z). C is the POSIX root unless VIMORA_DRIVE_C says otherwise;
// other drives exist only where VIMORA_DRIVE_<letter> names a directory.
std::string DriveRoot(uint32_t drive);  // POSIX directory of the drive's root, "" when unmapped
std::vector<uint32_t> MappedDrives();   // in letter order

uint32_t CurrentDrive();
uint32_t SetCurrentDrive(uint32_t drive);  // NO_ERROR or ERROR_INVALID_DRIVE
// The drive's current directory in host form without drive and leading '\' ("" at the root).
std::string CurrentDir(uint32_t drive);
// Makes an existing directory current on its drive (the current drive unless the path names one).
uint32_t SetCurrentDir(const std::string &hostPath);

struct ResolvedPath {
  uint32_t error = 0;        // NO_ERROR; ERROR_INVALID_DRIVE; ERROR_PATH_NOT_FOUND (a directory is missing)
  bool exists = false;       // the whole path names an existing file or directory
  uint32_t drive = 0;
  std::string posix;         // the POSIX path; a missing last component is kept as given
  std::string host;          // fully qualified host form, "C:\HOME\ANN\CAT.PNG" with the names found
};

// How the last component of a path may match a name on disk.
enum class Match {
  AnyCase,    // reading: exact, else regardless of ASCII case
  ExactLast,  // writing: exact only, so a file differing only in case is never replaced
};

// Resolves a host path. For a text that equals a name the user gave on the command line ignoring
// case, the given spelling wins; then an exact match of a component; then (for the last
// component only with Match::AnyCase) the first name in byte order equal ignoring ASCII case. A component that matches nothing is tried together with
// the components after it that a '\' separated, as one Linux name holding backslashes.
ResolvedPath ResolvePath(const std::string &hostPath, Match match = Match::AnyCase);

// Keeps the spelling of a name the user gave, before the program capitalises it: a later name
// that equals it ignoring case prefers the files spelled so.
void RememberGivenName(const std::string &hostPath);

// A POSIX path in host form: an absolute one on the drive whose root holds it ("C:\home\ann\x.png",
// "" when no drive does), a relative one with '/' turned into '\'.
std::string ToHostPath(const std::string &posixPath);

struct DirEntry {
  std::string name;
  bool directory = false;
  uint64_t size = 0;
};
// Lists a host directory (without "." and ".."), sorted by name in byte order.
uint32_t ListDirectory(const std::string &hostDir, std::vector<DirEntry> *entries);

// Maps errno to a host error code.
uint32_t ErrorFromErrno(int err);

}  // namespace host
