/*
 * Keeps the current drive, directory and pattern of a file dialog together with the names listed
 * for them, and decides what a typed text means. Start has to come first, as it sets the directory
 * and pattern that the other calls build on. Typed text goes through Qualify, which makes it a
 * drive and path parts without touching the disk listing, and SetDirectory then checks such a
 * target before making it current. Refresh rebuilds both lists from the directory, the pattern and
 * the optional filter.
 */
#include "dialogs/file_dialog_model.h"

#include <sys/stat.h>

#include <cctype>

#include "internal/paths.h"

namespace host {

namespace {

char Lower(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

bool HasWildcard(const std::string &s) { return s.find_first_of("*?") != std::string::npos; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::vector<std::string> SplitPath(const std::string &path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (IsSeparator(c)) {
      // Leading, trailing and doubled separators give no empty parts, so "\a\\b\" becomes a and b.
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

std::string Join(uint32_t drive, const std::vector<std::string> &parts) {
  std::string s(1, char('A' + drive - 1));
  s += ":";
  for (const std::string &p : parts) s += "\\" + p;
  // A root keeps its backslash: "C:" alone would mean the current directory of that drive.
  if (parts.empty()) s += "\\";
  return s;
}

bool IsDirectory(const std::string &posix) {
  struct stat st;
  return ::stat(posix.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool WildcardMatch(const std::string &pattern, const std::string &name) {
  if (pattern == "*.*") return true;
  // Iterative match with one backtrack point: linear for the patterns a user types.
  size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      // On a mismatch the last star takes one more character and matching resumes after it. With
      // "*.txt" and "a.txt.txt" the first ".txt" matches but leaves text over, so the star grows
      // until the second one fits.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string FileDialogModel::Directory() const { return Join(drive_, parts_); }

std::vector<uint32_t> FileDialogModel::Drives() const { return MappedDrives(); }

bool FileDialogModel::Qualify(const std::string &typed, uint32_t *drive,
                              std::vector<std::string> *parts) const {
  std::string rest = typed;
  *drive = drive_;
  *parts = parts_;
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    *drive = uint32_t(std::toupper(static_cast<unsigned char>(rest[0])) - 'A' + 1);
    rest = rest.substr(2);
    // As "D:name" is relative to the current directory of D, the parts start from there when the
    // drive changes.
    if (*drive != drive_) *parts = SplitPath(CurrentDir(*drive));
    if (DriveRoot(*drive).empty()) return false;
  }
  // A leading separator makes the path absolute on its drive.
  if (!rest.empty() && IsSeparator(rest[0])) parts->clear();
  for (const std::string &p : SplitPath(rest)) {
    if (p == ".") continue;
    if (p == "..") {
      // Going up from the root stays at the root.
      if (!parts->empty()) parts->pop_back();
      continue;
    }
    parts->push_back(p);
  }
  return true;
}

bool FileDialogModel::SetDirectory(uint32_t drive, const std::vector<std::string> &parts,
                                   bool list) {
  ResolvedPath r = ResolvePath(Join(drive, parts));
  // The members are assigned only after this check, so a failed move leaves the dialog where it
  // was.
  if (r.error || !r.exists || !IsDirectory(r.posix)) return false;
  drive_ = drive;
  // Keep the names as found on disk, so the title and the result show their real case.
  std::string host = r.host;
  parts_ = SplitPath(host.size() > 2 && host[1] == ':' ? host.substr(2) : host);
  if (list) Refresh();
  return true;
}

void FileDialogModel::Start(const std::string &initial) {
  drive_ = CurrentDrive();
  parts_ = SplitPath(CurrentDir(drive_));
  size_t cut = initial.find_last_of("\\/:");
  std::string dirPart = cut == std::string::npos ? std::string() : initial.substr(0, cut + 1);
  std::string name = cut == std::string::npos ? initial : initial.substr(cut + 1);
  if (!dirPart.empty()) {
    uint32_t drive;
    std::vector<std::string> parts;
    // Not listed yet, because pattern_ is set below. If the directory cannot be used, the current
    // one stays.
    if (Qualify(dirPart, &drive, &parts)) SetDirectory(drive, parts, false);
  }
  // "C:\docs\*.txt" gives the directory C:\docs and the pattern *.txt; a plain name lists
  // everything.
  pattern_ = HasWildcard(name) ? name : "*";
  initialName_ = name;
  Refresh();
}

bool FileDialogModel::ChangeDrive(uint32_t drive) {
  if (DriveRoot(drive).empty()) return false;
  if (SetDirectory(drive, SplitPath(CurrentDir(drive)))) return true;
  // The drive's current directory may be gone, so its root is tried next.
  return SetDirectory(drive, {});
}

bool FileDialogModel::OpenDirectory(const std::string &name) {
  std::vector<std::string> parts = parts_;
  if (name == "..") {
    if (parts.empty()) return false;
    parts.pop_back();
  } else {
    parts.push_back(name);
  }
  return SetDirectory(drive_, parts);
}

void FileDialogModel::Refresh() {
  dirs_.clear();
  files_.clear();
  // Put in before reading, so one can still go up when the listing fails.
  if (!parts_.empty()) dirs_.push_back("..");
  std::vector<DirEntry> entries;
  if (ListDirectory(Directory(), &entries) != 0) return;
  for (const DirEntry &e : entries) {
    if (e.directory) {
      dirs_.push_back(e.name);
    } else if (WildcardMatch(pattern_, e.name) && (!filter_ || filter_(e.name))) {
      files_.push_back(e.name);
    }
  }
}

FileDialogModel::Outcome FileDialogModel::Submit(const std::string &typed, std::string *fullName,
                                                 size_t maxLength) {
  size_t b = typed.find_first_not_of(' '), e = typed.find_last_not_of(' ');
  if (b == std::string::npos) return Outcome::Invalid;
  std::string text = typed.substr(b, e - b + 1);
  uint32_t drive;
  std::vector<std::string> parts;
  if (!Qualify(text, &drive, &parts)) return Outcome::Invalid;
  if (!parts.empty() && HasWildcard(parts.back())) {
    std::string pattern = parts.back();
    parts.pop_back();
    // Moves without listing, since Refresh below has to run with the new pattern anyway. A failed
    // move leaves the old pattern in place.
    if ((drive != drive_ || parts != parts_) && !SetDirectory(drive, parts, false))
      return Outcome::Invalid;
    pattern_ = pattern;
    Refresh();
    return Outcome::Navigated;
  }
  // No parts left means the root of a drive, as for "C:\".
  if (parts.empty()) return SetDirectory(drive, parts) ? Outcome::Navigated : Outcome::Invalid;
  // The chosen name keeps the spelling typed: reading still finds a file differing only in
  // case, and a save never lands on one.
  ResolvedPath r = ResolvePath(Join(drive, parts), Match::ExactLast);
  if (r.error) return Outcome::Invalid;
  if (!r.exists) {
    // No entry has exactly this spelling; a second look with the default matching lets a directory
    // typed in another case still be opened.
    ResolvedPath any = ResolvePath(Join(drive, parts));
    if (any.exists && IsDirectory(any.posix)) return SetDirectory(drive, parts) ? Outcome::Navigated : Outcome::Invalid;
  }
  if (r.exists && IsDirectory(r.posix)) return SetDirectory(drive, parts) ? Outcome::Navigated : Outcome::Invalid;
  // Refused rather than cut short, since a shortened path would name another file.
  if (r.host.size() > maxLength) return Outcome::Invalid;
  *fullName = r.host;
  return Outcome::Chosen;
}

}  // namespace host
