// Replacing a file whole: the target changes only on commit, in one step.
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <fstream>
#include <string>
#include <vector>

#include "host_dos.h"
#include "temp_tree.h"

namespace {

// The tests open a replacement for a target, write to the plain descriptor they get, and then
// either commit or discard it. They check the contents, the mode and the directory listing at each
// stage, so both a change that shows too early and a leftover new file are caught. A descriptor
// ends with its commit or discard, and a second call on it is an error.
class ReplaceTest : public TempTree {
 protected:
  // The descriptor stays -1 when the call fails; a caller that wants the reason passes rc.
  int Open(const std::string &relative, APIRET *rc = nullptr) {
    int fd = -1;
    APIRET result = DosOpenReplacement((HostRoot() + "\\" + relative).c_str(), &fd);
    if (rc) *rc = result;
    return fd;
  }
  static void Put(int fd, const std::string &text) {
    ASSERT_EQ(ssize_t(text.size()), ::write(fd, text.data(), text.size()));
  }
  // The listing has no set order, so tests compare the names themselves only when one is expected
  // and otherwise count them.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    DIR *d = ::opendir(root_.c_str());
    while (dirent *e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(d);
    return names;
  }
  mode_t Mode(const std::string &relative) const {
    struct stat st {};
    ::stat(Path(relative).c_str(), &st);
    // The mask drops the file type and keeps the permission bits with the set-id and sticky bits.
    return st.st_mode & 07777;
  }
};

TEST_F(ReplaceTest, TheTargetKeepsItsOldContentsUntilCommitAndAfterADiscard) {
  WriteFile("a.bmp", "old contents");
  int fd = Open("A.BMP");  // resolved as a host name, whatever its case
  ASSERT_GE(fd, 0);
  Put(fd, "new");
  EXPECT_EQ("old contents", ReadFile("a.bmp"));
  // The new file has to be in the target's own directory, since a rename is one step only within a
  // file system.
  EXPECT_EQ(2u, Names().size()) << "the new file is beside the target";
  EXPECT_EQ(NO_ERROR, DosDiscardReplacement(fd));
  EXPECT_EQ("old contents", ReadFile("a.bmp"));
  EXPECT_EQ(std::vector<std::string>{"a.bmp"}, Names()) << "a discarded file is removed";

  fd = Open("a.bmp");
  Put(fd, "new");
  EXPECT_EQ(NO_ERROR, DosCommitReplacement(fd));
  EXPECT_EQ("new", ReadFile("a.bmp"));
  EXPECT_EQ(std::vector<std::string>{"a.bmp"}, Names());
  EXPECT_EQ(ERROR_INVALID_HANDLE, DosCommitReplacement(fd)) << "a descriptor ends once";
}

TEST_F(ReplaceTest, ANewFileGetsTheUsualModeAndAReplacedOneKeepsItsOwn) {
  // The mask is fixed so that the expected mode doesn't depend on the caller: 0666 without 022 is
  // 0644. It belongs to the whole process and is put back at the end.
  mode_t mask = ::umask(022);
  int fd = Open("new.png");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(NO_ERROR, DosCommitReplacement(fd));
  EXPECT_EQ(mode_t(0644), Mode("new.png"));
  WriteFile("private.png", "x");
  ::chmod(Path("private.png").c_str(), 0640);
  fd = Open("private.png");
  EXPECT_EQ(NO_ERROR, DosCommitReplacement(fd));
  EXPECT_EQ(mode_t(0640), Mode("private.png"));
  ::umask(mask);
}

TEST_F(ReplaceTest, ALinkedTargetIsReplacedWhereItPointsAndTheLinkStays) {
  MakeDir("real");
  WriteFile("real/pic.bmp", "old");
  // The link's text is relative to the directory the link is in, not to the working directory of
  // the test.
  ASSERT_EQ(0, ::symlink("real/pic.bmp", Path("link.bmp").c_str()));
  int fd = Open("link.bmp");
  ASSERT_GE(fd, 0);
  Put(fd, "new");
  EXPECT_EQ(NO_ERROR, DosCommitReplacement(fd));
  struct stat st {};
  // The call lstat looks at the link itself; stat would follow it and couldn't tell whether the
  // link is still there.
  ASSERT_EQ(0, ::lstat(Path("link.bmp").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ("new", ReadFile("real/pic.bmp"));
  // A hard link is another name of the old file: it keeps the old contents.
  WriteFile("one.bmp", "old");
  // Writing into the old file in place would change both names, so this shows that the commit puts
  // a new file under the one name.
  ASSERT_EQ(0, ::link(Path("one.bmp").c_str(), Path("two.bmp").c_str()));
  fd = Open("one.bmp");
  Put(fd, "new");
  EXPECT_EQ(NO_ERROR, DosCommitReplacement(fd));
  EXPECT_EQ("new", ReadFile("one.bmp"));
  EXPECT_EQ("old", ReadFile("two.bmp"));
}

TEST_F(ReplaceTest, ReadOnlyFilesDirectoriesAndMissingFoldersAreRefused) {
  WriteFile("locked.bmp", "keep");
  ::chmod(Path("locked.bmp").c_str(), 0444);
  MakeDir("folder");
  // The link exists but its target doesn't, and this is refused instead of creating the target.
  ASSERT_EQ(0, ::symlink("nowhere.bmp", Path("dangling.bmp").c_str()));
  struct Case {
    const char *name;
    APIRET rc;
  } cases[] = {{"locked.bmp", ERROR_ACCESS_DENIED},
               {"folder", ERROR_ACCESS_DENIED},
               {"missing\\a.bmp", ERROR_PATH_NOT_FOUND},
               {"dangling.bmp", ERROR_PATH_NOT_FOUND}};
  for (const Case &c : cases) {
    APIRET rc = NO_ERROR;
    EXPECT_EQ(-1, Open(c.name, &rc)) << c.name;
    EXPECT_EQ(c.rc, rc) << c.name;
  }
  EXPECT_EQ("keep", ReadFile("locked.bmp"));
  // The three are the locked file, the folder and the link; a refused open must not leave a new
  // file with them.
  EXPECT_EQ(3u, Names().size()) << "nothing was left behind";
}

TEST_F(ReplaceTest, TwoReplacementsOfOneFileUseTheirOwnNewFiles) {
  WriteFile("a.bmp", "old");
  // Both are open at once, so a new file with a fixed name would mix the two texts.
  int first = Open("a.bmp"), second = Open("a.bmp");
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  Put(first, "first");
  Put(second, "second");
  EXPECT_EQ(NO_ERROR, DosCommitReplacement(first));
  // The later commit wins, and it isn't an error that the target was replaced after this one was
  // opened.
  EXPECT_EQ(NO_ERROR, DosCommitReplacement(second));
  EXPECT_EQ("second", ReadFile("a.bmp"));
  EXPECT_EQ(1u, Names().size());
}

}  // namespace
