// Replacing a file whole: the target changes only on commit, in one step.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "host_dos.h"
#include "internal/services.h"
#include "temp_tree.h"

namespace {

// Saves files through replacement descriptors and checks what the folder holds before, between and
// after the calls. An open normally yields a descriptor on a new file beside the target; the text
// is written to it, and a commit or a discard ends it. The tests look at contents, permissions and
// the list of names, since a leftover new file is as much a failure as a damaged target. Cases
// that need another user or a process that ends run in a forked child, and the parent inspects the
// result.
class ReplaceTest : public TempTree {
 protected:
  // The descriptor starts at -1, which is what tests for a refused open expect back. The error
  // code is handed out only if rc is given; other callers check the descriptor instead.
  int Open(const std::string &relative, APIRET *rc = nullptr) {
    int fd = -1;
    APIRET result = DosOpenReplacement((HostRoot() + "\\" + relative).c_str(), &fd);
    if (rc) *rc = result;
    return fd;
  }
  // ASSERT_EQ needs a function that returns void, and on failure it leaves only Put: the calling
  // test carries on.
  static void Put(int fd, const std::string &text) {
    ASSERT_EQ(ssize_t(text.size()), ::write(fd, text.data(), text.size()));
  }
  // Lists the root alone, not its subfolders. Hidden names are included, because the new files
  // start with a dot. The order is whatever readdir gives, so callers compare a count or a single
  // name, or sort first.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    DIR *d = ::opendir(root_.c_str());
    while (dirent *e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(d);
    return names;
  }
  mode_t Mode(const std::string &relative) const {
    // Zeroed so that a file that cannot be examined reports mode 0 and not stray memory. The mask
    // below drops the file type and keeps the permission bits.
    struct stat st {};
    ::stat(Path(relative).c_str(), &st);
    return st.st_mode & 07777;
  }
};

TEST_F(ReplaceTest, TheTargetKeepsItsOldContentsUntilCommitAndAfterADiscard) {
  WriteFile("a.bmp", "old contents");
  int fd = Open("a.bmp");
  ASSERT_GE(fd, 0);
  Put(fd, "new");
  EXPECT_EQ("old contents", ReadFile("a.bmp"));
  EXPECT_EQ(2u, Names().size()) << "the new file is beside the target";
  EXPECT_EQ(NO_ERROR, DosDiscardReplacement(fd));
  EXPECT_EQ("old contents", ReadFile("a.bmp"));
  EXPECT_EQ(std::vector<std::string>{"a.bmp"}, Names()) << "a discarded file is removed";

  fd = Open("a.bmp");
  Put(fd, "new");
  EXPECT_EQ(NO_ERROR, DosCommitReplacement(fd));
  EXPECT_EQ("new", ReadFile("a.bmp"));
  EXPECT_EQ(std::vector<std::string>{"a.bmp"}, Names());
  // The first commit has already ended this descriptor, so a second one is refused and leaves the
  // target alone.
  EXPECT_EQ(ERROR_INVALID_HANDLE, DosCommitReplacement(fd)) << "a descriptor ends once";
}

TEST_F(ReplaceTest, ANewFileGetsTheUsualModeAndAReplacedOneKeepsItsOwn) {
  // Fixes the mask so that the expected mode does not depend on the caller's: 0666 without 022 is
  // 0644. The mask is shared by the whole process, so the old one is put back at the end.
  mode_t mask = ::umask(022);
  int fd = Open("new.png");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(NO_ERROR, DosCommitReplacement(fd));
  EXPECT_EQ(mode_t(0644), Mode("new.png"));
  WriteFile("private.png", "x");
  ::chmod(Path("private.png").c_str(), 0640);
  // 0640 differs from the 0644 a fresh file would get, so the check shows that the mode was copied
  // from the replaced file.
  fd = Open("private.png");
  EXPECT_EQ(NO_ERROR, DosCommitReplacement(fd));
  EXPECT_EQ(mode_t(0640), Mode("private.png"));
  ::umask(mask);
}

TEST_F(ReplaceTest, ALinkedTargetIsReplacedWhereItPointsAndTheLinkStays) {
  MakeDir("real");
  WriteFile("real/pic.bmp", "old");
  ASSERT_EQ(0, ::symlink("real/pic.bmp", Path("link.bmp").c_str()));
  int fd = Open("link.bmp");
  ASSERT_GE(fd, 0);
  Put(fd, "new");
  EXPECT_EQ(NO_ERROR, DosCommitReplacement(fd));
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and could not tell whether the link had
  // been replaced by a plain file.
  ASSERT_EQ(0, ::lstat(Path("link.bmp").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ("new", ReadFile("real/pic.bmp"));
  // A hard link is another name of the old file: it keeps the old contents.
  WriteFile("one.bmp", "old");
  // Both names start on one inode. The commit puts a different file under one.bmp, so two.bmp goes
  // on naming the old one.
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
  // The link exists but its target does not, and the open reports that as a missing path instead
  // of creating nowhere.bmp.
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
  // The three are locked.bmp, folder and dangling.bmp, so neither a new file nor the folder
  // "missing" was created.
  EXPECT_EQ(3u, Names().size()) << "nothing was left behind";
}

TEST_F(ReplaceTest, TwoReplacementsOfOneFileUseTheirOwnNewFiles) {
  WriteFile("a.bmp", "old");
  // Both are open at once in one process, so the process number alone cannot keep the names of
  // their new files apart.
  int first = Open("a.bmp"), second = Open("a.bmp");
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  Put(first, "first");
  Put(second, "second");
  EXPECT_EQ(NO_ERROR, DosCommitReplacement(first));
  EXPECT_EQ(NO_ERROR, DosCommitReplacement(second));
  // The second was opened and committed last, so its text stays, and the single name left shows
  // that both new files are gone.
  EXPECT_EQ("second", ReadFile("a.bmp"));
  EXPECT_EQ(1u, Names().size());
}

TEST_F(ReplaceTest, ReplacementsOfOneFileTakeEffectInTheOrderAskedWhicheverFinishesFirst) {
  WriteFile("a.bmp", "old");
  // The tickets fix the order before either file is opened. Committing the earlier one after the
  // later succeeds, but its text must not show: the target already holds the newer save. The order
  // is kept for each target, so the earlier ticket still takes effect on b.bmp.
  ULONG earlier = DosTakeReplacementTicket(), later = DosTakeReplacementTicket();
  int slow = -1, quick = -1;
  ASSERT_EQ(NO_ERROR, DosOpenOrderedReplacement((HostRoot() + "\\a.bmp").c_str(), earlier, &slow));
  ASSERT_EQ(NO_ERROR, DosOpenOrderedReplacement((HostRoot() + "\\a.bmp").c_str(), later, &quick));
  Put(slow, "asked first, finished last");
  Put(quick, "asked last");
  EXPECT_EQ(NO_ERROR, DosCommitReplacement(quick));
  EXPECT_EQ(NO_ERROR, DosCommitReplacement(slow)) << "it took effect before the later one";
  EXPECT_EQ("asked last", ReadFile("a.bmp"));
  EXPECT_EQ(std::vector<std::string>{"a.bmp"}, Names());
  // Another file's order is its own.
  int other = -1;
  ASSERT_EQ(NO_ERROR, DosOpenOrderedReplacement((HostRoot() + "\\b.bmp").c_str(), earlier, &other));
  Put(other, "b");
  EXPECT_EQ(NO_ERROR, DosCommitReplacement(other));
  EXPECT_EQ("b", ReadFile("b.bmp"));
}

TEST_F(ReplaceTest, AFileDifferingOnlyInCaseIsNeverTheTarget) {
  WriteFile("photo.png", "the other picture");
  // Starts as TRUE so that the first check passes only if the call really stores FALSE.
  BOOL exists = TRUE;
  EXPECT_EQ(NO_ERROR, DosQueryReplacementTarget((HostRoot() + "\\Photo.png").c_str(), &exists));
  EXPECT_FALSE(exists);
  EXPECT_EQ(NO_ERROR, DosQueryReplacementTarget((HostRoot() + "\\photo.png").c_str(), &exists));
  EXPECT_TRUE(exists);
  int fd = Open("Photo.png");
  ASSERT_GE(fd, 0);
  Put(fd, "new");
  EXPECT_EQ(NO_ERROR, DosCommitReplacement(fd));
  EXPECT_EQ("the other picture", ReadFile("photo.png"));
  EXPECT_EQ("new", ReadFile("Photo.png"));
}

// Runs body in a child process as a user other than root where the tests run as root, so that
// folder permissions bind; the child's exit status is the number of failed checks.
template <typename Body>
int AsUnprivilegedChild(Body body) {
  pid_t child = ::fork();
  if (child == 0) {
    // The group is given up first, because a process that is no longer root may not change it.
    // Status 100 means the switch failed. _exit skips the exit handlers and buffered output
    // inherited from the parent.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // 200 stands for a child that did not exit by itself, for instance one ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST_F(ReplaceTest, AWritableFileInAFolderThatTakesNoNewFileIsRewrittenInPlace) {
  // The folder becomes 0555, so no name can be added to it, while the file stays writable for
  // everyone. The root is opened to 0755 because mkdtemp makes it 0700, which would keep the other
  // user out. The folder's own mode is restored after the child so that the tree can be removed.
  MakeDir("shut");
  WriteFile("shut/pic.bmp", "old contents");
  ::chmod(Path("shut/pic.bmp").c_str(), 0666);
  ::chmod(Path("shut").c_str(), 0555);
  ::chmod(root_.c_str(), 0755);
  const std::string name = HostRoot() + "\\shut\\pic.bmp";
  // Checks that fail inside a child are not seen by the parent's test framework, so failures are
  // counted and returned as the exit status. 50 and 60 mark which of the two opens failed, since
  // nothing after it can run.
  int failed = AsUnprivilegedChild([&]() {
    int failures = 0;
    int fd = -1;
    // A failed write (discarded) leaves the file as it was.
    if (DosOpenReplacement(name.c_str(), &fd) != NO_ERROR) return 50;
    failures += ::write(fd, "half", 4) != 4;
    failures += DosDiscardReplacement(fd) != NO_ERROR;
    failures += ReadFile("shut/pic.bmp") != "old contents";
    if (DosOpenReplacement(name.c_str(), &fd) != NO_ERROR) return 60;
    failures += ::write(fd, "new", 3) != 3;
    failures += ReadFile("shut/pic.bmp") != "old contents";  // nothing before the commit
    failures += DosCommitReplacement(fd) != NO_ERROR;
    failures += ReadFile("shut/pic.bmp") != "new";
    // A new file cannot be made there at all.
    failures += DosOpenReplacement((HostRoot() + "\\shut\\new.bmp").c_str(), &fd) != ERROR_ACCESS_DENIED;
    return failures;
  });
  ::chmod(Path("shut").c_str(), 0755);
  EXPECT_EQ(0, failed);
  EXPECT_EQ("new", ReadFile("shut/pic.bmp"));
  EXPECT_EQ(mode_t(0666), Mode("shut/pic.bmp"));
  std::vector<std::string> names;
  DIR *d = ::opendir(Path("shut").c_str());
  while (dirent *e = ::readdir(d))
    if (e->d_name[0] != '.' || (std::string(e->d_name) != "." && std::string(e->d_name) != ".."))
      names.push_back(e->d_name);
  ::closedir(d);
  EXPECT_EQ(std::vector<std::string>{"pic.bmp"}, names);
}

TEST_F(ReplaceTest, EveryExitTheProcessSeesRemovesItsUnfinishedNewFile) {
  WriteFile("a.bmp", "old");
  struct Ending {
    const char *name;
    int signal;  // 0: exit
  } endings[] = {{"exit", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
  for (const Ending &e : endings) {
    SCOPED_TRACE(e.name);
    pid_t child = ::fork();
    if (child == 0) {
      // Called in the child so that it covers only the process that is about to end.
      host::RemoveUnfinishedReplacementsOnExit();
      int fd = Open("a.bmp");
      if (fd < 0 || ::write(fd, "partial", 7) != 7) ::_exit(3);
      if (e.signal != 0) ::raise(e.signal);
      // std::exit runs the exit handlers, which _exit would skip. It is also reached if a raised
      // signal failed to end the child, and the parent's check for that signal then fails.
      std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    if (e.signal != 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == e.signal) << "the signal still ends it";
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(std::vector<std::string>{"a.bmp"}, Names());
    EXPECT_EQ("old", ReadFile("a.bmp"));
  }
}

TEST_F(ReplaceTest, NewFilesLeftByKilledSavesAreRemovedWhenTheFolderIsNextSavedTo) {
  WriteFile("a.bmp", "old");
  pid_t child = ::fork();
  if (child == 0) {
    int fd = Open("a.bmp");
    // SIGKILL cannot be caught, so no cleanup can run in the child and its new file stays behind.
    if (fd >= 0 && ::write(fd, "partial", 7) == 7) ::raise(SIGKILL);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(2u, Names().size()) << "kill -9 leaves the new file";
  // A living process's new file, and names of other shapes, stay.
  const std::string alive = ".b.bmp." + std::to_string(::getppid()) + "-0.new";
  for (const std::string &name : {alive, std::string(".c.bmp.new"), std::string(".d.bmp.x-1.new")})
    WriteFile(name, "keep");
  // Saving a different file is enough to clear what the killed save of a.bmp left, as the cleanup
  // covers the folder and not just one target.
  int fd = Open("other.png");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(NO_ERROR, DosCommitReplacement(fd));
  std::vector<std::string> names = Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{alive, ".c.bmp.new", ".d.bmp.x-1.new", "a.bmp", "other.png"}), names);
  EXPECT_EQ("old", ReadFile("a.bmp"));
}

}  // namespace
