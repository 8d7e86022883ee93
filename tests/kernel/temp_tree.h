// A private directory tree for file and path tests, removed afterwards.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

class TempTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vimora-kernel-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }

  std::string Path(const std::string &relative) const { return root_ + "/" + relative; }
  void MakeDir(const std::string &relative) const { ASSERT_EQ(::mkdir(Path(relative).c_str(), 0755), 0); }
  void WriteFile(const std::string &relative, const std::string &content) const {
    std::ofstream(Path(relative), std::ios::binary) << content;
  }
  std::string ReadFile(const std::string &relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string &relative) const {
    struct stat st;
    return ::lstat(Path(relative).c_str(), &st) == 0;
  }
  // The tree's root as a host path on drive C ("C:\tmp\vimora-kernel-...").
  std::string HostRoot() const {
    std::string host = "C:" + root_;
    for (char &c : host)
      if (c == '/') c = '\\';
    return host;
  }

  std::string root_;
};

// The tree as drive Q, for names with a drive letter of their own.
class TempDrive : public TempTree {
 protected:
  static constexpr unsigned kDriveQ = 17;
  void SetUp() override {
    TempTree::SetUp();
    setenv("VIMORA_DRIVE_Q", root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VIMORA_DRIVE_Q");
    TempTree::TearDown();
  }
};
