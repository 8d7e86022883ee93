// What the standard file dialog shows and decides, apart from its window: the drive, directory
// and file lists of one directory, the pattern, the filter verdicts and the typed name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

// Case-insensitive (ASCII) wildcard match: "*" any run, "?" any one character; "*.*" matches
// every name, dotted or not.
bool WildcardMatch(const std::string &pattern, const std::string &name);

class FileDialogModel {
 public:
  // Asked once for each file that matches the pattern when a directory is listed.
  using Filter = std::function<bool(const std::string &name)>;

  explicit FileDialogModel(Filter filter) : filter_(std::move(filter)) {}

  // The record's initial text: a pattern ("*", "*.SLD"), a file name, or either after a
  // directory; the directory part applies when it exists. Lists the directory.
  void Start(const std::string &initial);

  uint32_t Drive() const { return drive_; }
  std::string Directory() const;            // "C:\home\ann"
  const std::string &Pattern() const { return pattern_; }
  const std::string &InitialName() const { return initialName_; }
  std::vector<uint32_t> Drives() const;     // mapped drives, 1 = A
  const std::vector<std::string> &Directories() const { return dirs_; }  // ".." first below the root
  const std::vector<std::string> &Files() const { return files_; }

  bool ChangeDrive(uint32_t drive);
  // A name of Directories(), ".." for the parent.
  bool OpenDirectory(const std::string &name);

  enum class Outcome { Chosen, Navigated, Invalid };
  // The file-name field's text: a name (relative to the shown directory or fully qualified),
  // a directory to go to, or a pattern. Chosen puts the fully qualified host name in *fullName.
  Outcome Submit(const std::string &typed, std::string *fullName, size_t maxLength = 259);

 private:
  bool SetDirectory(uint32_t drive, const std::vector<std::string> &parts, bool list = true);
  void Refresh();
  // The typed text as a fully qualified host path, "." and ".." folded.
  bool Qualify(const std::string &typed, uint32_t *drive, std::vector<std::string> *parts) const;

  Filter filter_;
  uint32_t drive_ = 3;
  std::vector<std::string> parts_;  // directory components below the drive's root
  std::string pattern_ = "*";
  std::string initialName_;
  std::vector<std::string> dirs_;
  std::vector<std::string> files_;
};

}  // namespace host
