// Host paths over POSIX: drives, per-drive current directories, case-insensitive resolution.
#include "internal/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <mutex>

#include "host_dos.h"
#include "internal/services.h"

namespace host {

namespace {

// Translates between drive-letter paths and POSIX paths. ResolveComponents does the main work: it
// picks the drive, puts that drive's current directory in front of a relative path, folds the dots
// and walks down from the drive's root, matching names against the disk. ResolvePath,
// SetCurrentDir and ListDirectory build on it, and ToHostPath goes the other way by the longest
// matching root. Roots are looked up in the settings on each call, while the current drive and
// directories live in one locked PathState. Drives count from 1, so A is 1 and C is 3.
constexpr uint32_t kDriveC = 3;
constexpr uint32_t kDrives = 26;

using Components = std::vector<std::string>;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

std::string JoinPosix(const std::string &dir, const std::string &name) {
  // The root "/" already ends in a slash, so "/" and "usr" give "/usr" and not "//usr".
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Splits at both separators and folds "." and ".." (".." at the root stays at the root). When
// joins is given, joins[i] tells whether component i was followed by a single '\' in the text,
// so that the two may be one Linux name that holds a backslash.
void AppendComponents(const std::string &path, Components *out, std::vector<bool> *joins = nullptr) {
  size_t i = 0;
  size_t lastEnd = std::string::npos;  // where the component pushed last ended in this text
  while (i <= path.size()) {
    size_t j = i;
    while (j < path.size() && !IsSeparator(path[j])) ++j;
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!out->empty()) out->pop_back();
      if (joins && !joins->empty()) joins->pop_back();
      if (joins && !joins->empty()) joins->back() = false;
      lastEnd = std::string::npos;
    } else if (!part.empty() && part != ".") {
      if (joins && !joins->empty() && lastEnd != std::string::npos && lastEnd + 1 == i && path[lastEnd] == '\\')
        joins->back() = true;
      out->push_back(part);
      if (joins) joins->push_back(false);
      lastEnd = j;
    } else {
      lastEnd = std::string::npos;
    }
    i = j + 1;
  }
}

// The root of a drive: absolute, without a trailing '/' except for "/" itself.
std::string RootFromSetting(const std::string &value) {
  // An empty root means an unmapped drive, so a relative setting unmaps the drive instead of
  // depending on the working directory.
  if (value.empty() || value[0] != '/') return "";
  std::string root = value;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

bool PathExists(const std::string &posix) {
  struct stat st;
  // lstat does not follow links, so a symbolic link that points to nothing still counts as an
  // entry.
  return ::lstat(posix.c_str(), &st) == 0;
}

bool IsDirectory(const std::string &posix) {
  struct stat st;
  // stat follows links here, so a link to a directory is accepted as a directory.
  return ::stat(posix.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of dir that matches name. Unless exactOnly: the spelling the user gave on the
// command line first (the program capitalises its arguments), then the exact name, then the
// first ignoring case in byte order.
bool FindEntry(const std::string &dir, const std::string &name, bool exactOnly, const std::string &given,
               std::string *found) {
  if (!exactOnly && !given.empty() && EqualIgnoringCase(given, name) && PathExists(JoinPosix(dir, given))) {
    *found = given;
    return true;
  }
  if (PathExists(JoinPosix(dir, name))) {
    *found = name;
    return true;
  }
  if (exactOnly) return false;
  std::unique_ptr<DIR, int (*)(DIR *)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return false;
  bool any = false;
  while (dirent *e = ::readdir(d.get())) {
    std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (EqualIgnoringCase(entry, name) && (!any || entry < *found)) {
      *found = entry;
      any = true;
    }
  }
  return any;
}

// The names the user gave on the command line, as they were spelled before the program
// capitalised them.
class GivenNames {
 public:
  void Add(const std::string &name) {
    std::lock_guard<std::mutex> lock(mutex_);
    names_.push_back(name);
  }
  // The given spelling of a text that equals one of them ignoring case; "" when none does.
  std::string SpellingOf(const std::string &text) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string &name : names_)
      if (EqualIgnoringCase(name, text)) return name;
    return "";
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> names_;
};

GivenNames &Given() {
  static GivenNames names;
  return names;
}

// Current drive and one current directory per drive, shared by every thread.
class PathState {
 public:
  uint32_t drive() {
    std::lock_guard<std::mutex> lock(mutex_);
    Init();
    return drive_;
  }
  void set_drive(uint32_t drive) {
    std::lock_guard<std::mutex> lock(mutex_);
    Init();
    drive_ = drive;
  }
  Components dir(uint32_t drive) {
    std::lock_guard<std::mutex> lock(mutex_);
    Init();
    // The caller gets a copy and can use it after the lock is gone. The drive must be 1 to 26;
    // callers check that beforehand, since the index is not tested here.
    return dirs_[drive - 1];
  }
  void set_dir(uint32_t drive, Components dir) {
    std::lock_guard<std::mutex> lock(mutex_);
    Init();
    dirs_[drive - 1] = std::move(dir);
  }

 private:
  // Drive C's directory starts as the process's working directory.
  void Init() {
    // Runs with mutex_ held, on the first use of any accessor. DriveRoot may be called from here
    // because it does not touch PathState; CurrentDrive would lock the same mutex again.
    if (initialised_) return;
    initialised_ = true;
    std::string root = DriveRoot(kDriveC);
    char cwd[4096];
    if (root.empty() || !::getcwd(cwd, sizeof cwd)) return;
    std::string work = cwd;
    // The root "/" needs its own case, since adding a slash to it would give the prefix "//",
    // which an ordinary working directory does not start with.
    if (root == "/") {
      AppendComponents(work, &dirs_[kDriveC - 1]);
    } else if (work == root || work.compare(0, root.size() + 1, root + "/") == 0) {
      // With root "/srv/c" and working directory "/srv/c/src", the rest is "/src" and the
      // directory becomes src. The slash in the compared prefix keeps "/srv/cd" out; a working
      // directory outside the root leaves the drive at its root.
      AppendComponents(work.substr(root.size()), &dirs_[kDriveC - 1]);
    }
  }

  std::mutex mutex_;
  bool initialised_ = false;
  uint32_t drive_ = kDriveC;
  // Indexed by drive number minus one. An empty list stands for the root of the drive.
  std::array<Components, kDrives> dirs_;
};

PathState &State() {
  static PathState state;
  return state;
}

// SetCurrentDir stores the names themselves, while ResolvePath passes on only the result.
struct Walk {
  ResolvedPath result;
  Components names;  // the names found on disk (or as given where missing)
};

// The drive a host path names (or the current one) and the rest of the path; 0 when the
// letter is not one.
uint32_t SplitDrive(const std::string &hostPath, std::string *rest) {
  *rest = hostPath;
  if (hostPath.size() < 2 || hostPath[1] != ':') return CurrentDrive();
  char letter = hostPath[0];
  if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return 0;
  *rest = hostPath.substr(2);
  return uint32_t(letter - 'A' + 1);
}

Walk ResolveComponents(const std::string &hostPath, Match match) {
  Walk walk;
  ResolvedPath &r = walk.result;
  std::string rest;
  const uint32_t drive = SplitDrive(hostPath, &rest);
  if (drive == 0) {
    r.error = ERROR_INVALID_DRIVE;
    return walk;
  }
  r.drive = drive;
  std::string root = DriveRoot(drive);
  if (root.empty()) {
    r.error = ERROR_INVALID_DRIVE;
    return walk;
  }
  Components wanted, given;
  std::vector<bool> joins;
  if (rest.empty() || !IsSeparator(rest[0])) {
    wanted = State().dir(drive);
    joins.assign(wanted.size(), false);
  }
  AppendComponents(rest, &wanted, &joins);
  std::string spelling = Given().SpellingOf(hostPath), givenRest;
  if (!spelling.empty() && SplitDrive(spelling, &givenRest) == drive) {
    if (givenRest.empty() || !IsSeparator(givenRest[0])) given = State().dir(drive);
    AppendComponents(givenRest, &given);
    if (given.size() != wanted.size()) given.clear();
  }

  std::string posix = root;
  r.exists = true;
  for (size_t i = 0; i < wanted.size(); ++i) {
    std::string name;
    // Never written through a name that matches only regardless of case.
    const bool exactOnly = match == Match::ExactLast && i + 1 == wanted.size();
    const std::string givenName = i < given.size() ? given[i] : std::string();
    if (r.exists && FindEntry(posix, wanted[i], exactOnly, givenName, &name)) {
      walk.names.push_back(name);
      posix = JoinPosix(posix, name);
      continue;
    }
    // A Linux name may hold backslashes: try this component with the ones after it.
    bool joined = false;
    std::string candidate = wanted[i];
    for (size_t k = i + 1; r.exists && k < wanted.size() && joins[k - 1]; ++k) {
      candidate += "\\" + wanted[k];
      const bool exactJoin = match == Match::ExactLast && k + 1 == wanted.size();
      if (FindEntry(posix, candidate, exactJoin, "", &name)) {
        walk.names.push_back(name);
        posix = JoinPosix(posix, name);
        i = k;
        joined = true;
        break;
      }
    }
    if (joined) continue;
    if (r.exists && i + 1 < wanted.size()) r.error = ERROR_PATH_NOT_FOUND;
    r.exists = false;
    walk.names.push_back(wanted[i]);
    posix = JoinPosix(posix, walk.names.back());
  }
  r.posix = posix;
  r.host = std::string(1, char('A' + drive - 1)) + ":\\";
  for (size_t i = 0; i < walk.names.size(); ++i) r.host += (i ? "\\" : "") + walk.names[i];
  return walk;
}

}  // namespace

std::string DriveRoot(uint32_t drive) {
  if (drive < 1 || drive > kDrives) return "";
  char name[] = "DRIVE_?";
  // Index 6 is the question mark, so drive 3 asks for the setting "DRIVE_C".
  name[6] = char('A' + drive - 1);
  std::string setting = Setting(name);
  // A setting that is present decides alone: if its value is not absolute, even drive C is
  // unmapped and does not fall back to "/".
  if (!setting.empty()) return RootFromSetting(setting);
  return drive == kDriveC ? "/" : "";
}

std::vector<uint32_t> MappedDrives() {
  std::vector<uint32_t> drives;
  for (uint32_t d = 1; d <= kDrives; ++d)
    if (!DriveRoot(d).empty()) drives.push_back(d);
  return drives;
}

uint32_t CurrentDrive() { return State().drive(); }

uint32_t SetCurrentDrive(uint32_t drive) {
  if (DriveRoot(drive).empty()) return ERROR_INVALID_DRIVE;
  State().set_drive(drive);
  return NO_ERROR;
}

std::string CurrentDir(uint32_t drive) {
  if (drive < 1 || drive > kDrives) return "";
  std::string dir;
  // The names home and ann give "home\ann", with no drive and no leading backslash; the root gives
  // an empty string.
  for (const std::string &name : State().dir(drive)) dir += (dir.empty() ? "" : "\\") + name;
  return dir;
}

uint32_t SetCurrentDir(const std::string &hostPath) {
  if (hostPath.empty()) return ERROR_PATH_NOT_FOUND;
  Walk walk = ResolveComponents(hostPath, Match::AnyCase);
  if (walk.result.error) return walk.result.error;
  if (!walk.result.exists || !IsDirectory(walk.result.posix)) return ERROR_PATH_NOT_FOUND;
  State().set_dir(walk.result.drive, walk.names);
  return NO_ERROR;
}

ResolvedPath ResolvePath(const std::string &hostPath, Match match) {
  return ResolveComponents(hostPath, match).result;
}

void RememberGivenName(const std::string &hostPath) {
  if (!hostPath.empty()) Given().Add(hostPath);
}

std::string ToHostPath(const std::string &posixPath) {
  if (posixPath.empty()) return "";
  if (posixPath[0] != '/') {
    std::string host = posixPath;
    std::replace(host.begin(), host.end(), '/', '\\');
    return host;
  }
  uint32_t best = 0;
  size_t bestLength = 0;
  for (uint32_t drive : MappedDrives()) {
    std::string root = DriveRoot(drive);
    // The root "/" counts as length 0 because its slash must stay in front of the rest. With C at
    // "/" and D at "/srv/data", the path "/srv/data/x" is inside both; lengths 0 and 9 make D win,
    // and the rest "/x" gives "D:\x".
    size_t length = root == "/" ? 0 : root.size();
    bool inside = root == "/" || posixPath == root || posixPath.compare(0, root.size() + 1, root + "/") == 0;
    // On equal lengths the lower drive letter stays, since only a longer root replaces it.
    if (inside && (best == 0 || length > bestLength)) {
      best = drive;
      bestLength = length;
    }
  }
  if (best == 0) return "";
  std::string rest = posixPath.substr(bestLength);
  std::replace(rest.begin(), rest.end(), '/', '\\');
  // A path equal to the root leaves an empty rest and becomes "D:\", not "D:", which would mean
  // D's current directory.
  if (rest.empty() || rest[0] != '\\') rest = "\\" + rest;
  return std::string(1, char('A' + best - 1)) + ":" + rest;
}

uint32_t ListDirectory(const std::string &hostDir, std::vector<DirEntry> *entries) {
  entries->clear();
  ResolvedPath r = ResolvePath(hostDir);
  if (r.error) return r.error;
  if (!r.exists || !IsDirectory(r.posix)) return ERROR_PATH_NOT_FOUND;
  std::unique_ptr<DIR, int (*)(DIR *)> d(::opendir(r.posix.c_str()), ::closedir);
  if (!d) return ErrorFromErrno(errno);
  while (dirent *e = ::readdir(d.get())) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry;
    entry.name = name;
    struct stat st;
    // If stat fails, as for a link to nothing, the entry is still listed, with directory and size
    // left at their initial values.
    if (::stat(JoinPosix(r.posix, name).c_str(), &st) == 0) {
      entry.directory = S_ISDIR(st.st_mode);
      entry.size = uint64_t(st.st_size);
    }
    entries->push_back(entry);
  }
  std::sort(entries->begin(), entries->end(),
            [](const DirEntry &a, const DirEntry &b) { return a.name < b.name; });
  return NO_ERROR;
}

// Several errno values share one result, for example EROFS and EEXIST, so the original cause
// cannot be recovered from it.
uint32_t ErrorFromErrno(int err) {
  switch (err) {
    case 0: return NO_ERROR;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EROFS: case EISDIR: case EEXIST: return ERROR_ACCESS_DENIED;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC: case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EIO: return ERROR_WRITE_FAULT;
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace host
