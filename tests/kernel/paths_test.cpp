// Host paths: drive letters, both separators, case-insensitive names, per-drive directories.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "host_dos.h"
#include "internal/paths.h"
#include "temp_tree.h"

namespace {

// Resolves host paths against a real temporary tree mapped as drive Q, and checks the POSIX path,
// the host spelling, the error and the exists flag that come back. The tree holds one ordinary
// picture and three files whose names differ only in case, so it needs a case-sensitive file
// system. The other tests drive the Dos calls for current drive and directory, whose effect later
// name lookups depend on. That state belongs to the process, so the default drive is put back
// after each test.
class HostPaths : public TempDrive {
 protected:
  void SetUp() override {
    // Has to come first: it creates root_ and maps drive Q to it, and the folders and files below
    // are made under root_.
    TempDrive::SetUp();
    MakeDir("Pics");
    WriteFile("Pics/Cat.png", "cat");
    MakeDir("Dir");
    WriteFile("Dir/abc", "lower");
    WriteFile("Dir/ABC", "upper");
    WriteFile("Dir/aBc", "mixed");
    // The tests for unmapped drives count on R having no folder, whatever environment the test
    // program was started with.
    unsetenv("VIMORA_DRIVE_R");
  }
  void TearDown() override {
    // Drives count from 1 for A, so 3 is C. A test that made Q current would otherwise leave it so
    // for the next test in this process, after Q's mapping is gone.
    DosSetDefaultDisk(3);
    TempDrive::TearDown();
  }
};

struct ResolveCase {
  const char *host;
  const char *posix;  // relative to the tree
  const char *found;  // host form with the names on disk
};

TEST_F(HostPaths, ResolvesDriveLettersSeparatorsAndCase) {
  // A ".." at the drive's root stays there, so "Q:\..\..\Pics" is still Pics. For "Abc", which
  // matches no file exactly, the candidates sort as ABC, aBc, abc because capitals come before
  // small letters in byte order, and ABC is taken.
  const ResolveCase cases[] = {
      {"Q:\\Pics\\Cat.png", "Pics/Cat.png", "Q:\\Pics\\Cat.png"},
      {"q:/Pics\\Cat.png", "Pics/Cat.png", "Q:\\Pics\\Cat.png"},
      {"Q:\\PICS\\CAT.PNG", "Pics/Cat.png", "Q:\\Pics\\Cat.png"},
      {"Q:\\pics\\\\.\\cat.PNG", "Pics/Cat.png", "Q:\\Pics\\Cat.png"},
      {"Q:\\Pics\\..\\PICS\\Cat.png", "Pics/Cat.png", "Q:\\Pics\\Cat.png"},
      {"Q:\\..\\..\\Pics", "Pics", "Q:\\Pics"},
      {"Q:\\DIR\\abc", "Dir/abc", "Q:\\Dir\\abc"},    // an exact match wins
      {"Q:\\DIR\\Abc", "Dir/ABC", "Q:\\Dir\\ABC"},    // else the first in byte order
      {"Q:\\", "", "Q:\\"},
  };
  for (const ResolveCase &c : cases) {
    SCOPED_TRACE(c.host);
    host::ResolvedPath r = host::ResolvePath(c.host);
    EXPECT_EQ(r.error, NO_ERROR);
    EXPECT_TRUE(r.exists);
    // An empty posix field means the tree's root. Path("") would give root_ with a slash at its
    // end, which is not the form expected here.
    EXPECT_EQ(r.posix, *c.posix ? Path(c.posix) : root_);
    EXPECT_EQ(r.host, c.found);
  }
}

TEST_F(HostPaths, MissingNamesKeepTheirSpellingAndAMissingDirectoryIsAnError) {
  host::ResolvedPath file = host::ResolvePath("Q:\\PICS\\NEW.RLE");
  EXPECT_EQ(file.error, NO_ERROR);
  EXPECT_FALSE(file.exists);
  EXPECT_EQ(file.posix, Path("Pics/NEW.RLE"));

  host::ResolvedPath dir = host::ResolvePath("Q:\\NODIR\\CAT.PNG");
  EXPECT_EQ(dir.error, ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(dir.exists);
}

TEST_F(HostPaths, ALinuxNameHoldingABackslashResolvesAsOneName) {
  WriteFile("Pics/back\\slash.png", "one name");
  MakeDir("Pics/a");
  WriteFile("Pics/a/b.png", "a directory and a file");
  WriteFile("Pics/a\\b.png", "one name");
  // "a\b.png" is present both as file b.png in folder a and as a single name, so the third row
  // shows which reading wins when both exist.
  const ResolveCase cases[] = {
      {"Q:\\Pics\\back\\slash.png", "Pics/back\\slash.png", "Q:\\Pics\\back\\slash.png"},
      {"Q:\\PICS\\BACK\\SLASH.PNG", "Pics/back\\slash.png", "Q:\\Pics\\back\\slash.png"},
      {"Q:\\Pics\\a\\b.png", "Pics/a/b.png", "Q:\\Pics\\a\\b.png"},  // the separator's reading first
  };
  for (const ResolveCase &c : cases) {
    SCOPED_TRACE(c.host);
    for (host::Match match : {host::Match::AnyCase, host::Match::ExactLast}) {
      // ExactLast does not fold the case of the last name, so BACK\SLASH.PNG would not find
      // back\slash.png. The row in capitals is therefore tried with AnyCase alone.
      if (match == host::Match::ExactLast && std::string(c.host).find("PICS") != std::string::npos) continue;
      host::ResolvedPath r = host::ResolvePath(c.host, match);
      EXPECT_EQ(r.error, NO_ERROR);
      EXPECT_TRUE(r.exists);
      EXPECT_EQ(r.posix, Path(c.posix));
      EXPECT_EQ(r.host, c.found);
    }
  }
  // A slash is a separator only: it never joins.
  EXPECT_FALSE(host::ResolvePath("Q:\\Pics\\back/slash.png").exists);
}

TEST_F(HostPaths, WritingNamesOnlyTheFileOfExactlyThatSpelling) {
  // Reading takes a file that differs only in case; writing never does.
  host::ResolvedPath read = host::ResolvePath("Q:\\PICS\\cat.PNG");
  EXPECT_TRUE(read.exists);
  EXPECT_EQ(read.posix, Path("Pics/Cat.png"));
  host::ResolvedPath write = host::ResolvePath("Q:\\PICS\\cat.PNG", host::Match::ExactLast);
  EXPECT_EQ(write.error, NO_ERROR);
  EXPECT_FALSE(write.exists);
  EXPECT_EQ(write.posix, Path("Pics/cat.PNG")) << "directories still resolve; the name is as written";
  EXPECT_EQ(write.host, "Q:\\Pics\\cat.PNG");
  host::ResolvedPath same = host::ResolvePath("Q:\\pics\\Cat.png", host::Match::ExactLast);
  EXPECT_TRUE(same.exists);
  EXPECT_EQ(same.posix, Path("Pics/Cat.png"));
}

TEST_F(HostPaths, AmongNamesDifferingInCaseTheSpellingTheUserGaveWins) {
  // Without this call "ABC" and "abc" would each find their exact match, and "abC" would fall to
  // ABC as the first in byte order. The remembered spelling overrides both rules for reading.
  host::RememberGivenName("Q:\\Dir\\aBc");
  // The program capitalised the name: "ABC" exists exactly, but the user wrote "aBc".
  for (const char *asked : {"Q:\\DIR\\ABC", "q:\\dir\\abC", "Q:\\Dir\\abc"}) {
    SCOPED_TRACE(asked);
    host::ResolvedPath given = host::ResolvePath(asked);
    EXPECT_TRUE(given.exists);
    EXPECT_EQ(given.posix, Path("Dir/aBc"));
  }
  // Writing still names exactly what it is given.
  EXPECT_EQ(host::ResolvePath("Q:\\Dir\\ABC", host::Match::ExactLast).posix, Path("Dir/ABC"));
}

TEST_F(HostPaths, RelativeNamesFollowEachDrivesCurrentDirectory) {
  // Sets drive Q's directory while C stays the current drive; the two lookups after it depend on
  // that. PICS is stored with the spelling found on disk.
  ASSERT_EQ(DosSetCurrentDir("Q:\\PICS"), NO_ERROR);
  BYTE dir[256];
  ULONG size = sizeof dir;
  ASSERT_EQ(DosQueryCurrentDir(kDriveQ, dir, &size), NO_ERROR);
  EXPECT_STREQ(reinterpret_cast<char *>(dir), "Pics");

  // Drive Q's directory is used for a name on drive Q, not for the current drive C.
  EXPECT_EQ(host::ResolvePath("Q:CAT.PNG").posix, Path("Pics/Cat.png"));
  EXPECT_NE(host::ResolvePath("CAT.PNG").posix, Path("Pics/Cat.png"));

  ASSERT_EQ(DosSetDefaultDisk(kDriveQ), NO_ERROR);
  ULONG drive = 0, map = 0;
  ASSERT_EQ(DosQueryCurrentDisk(&drive, &map), NO_ERROR);
  EXPECT_EQ(drive, kDriveQ);
  // Bit 0 of the map is drive A, so drive n has bit n - 1: Q is 17 and has bit 16.
  EXPECT_TRUE(map & (1u << (kDriveQ - 1)));
  EXPECT_TRUE(map & (1u << 2)) << "drive C";
  EXPECT_EQ(host::ResolvePath("cat.png").posix, Path("Pics/Cat.png"));
  // The current directory is Q:\Pics, so ".." leads to the drive's root and DIR is then matched to
  // Dir. A leading backslash, as in the next check, starts at the root of the current drive.
  EXPECT_EQ(host::ResolvePath("..\\DIR\\abc").posix, Path("Dir/abc"));
  EXPECT_EQ(host::ResolvePath("\\Dir").posix, Path("Dir"));

  ASSERT_EQ(DosSetCurrentDir("\\"), NO_ERROR);
  // The size is the buffer's room on the way in and can be overwritten by the call, so it is set
  // again before each query.
  size = sizeof dir;
  // Drive 0 stands for the current drive, here Q. The directory is reported without its leading
  // backslash, which leaves an empty string for the root.
  ASSERT_EQ(DosQueryCurrentDir(0, dir, &size), NO_ERROR);
  EXPECT_STREQ(reinterpret_cast<char *>(dir), "");
}

TEST_F(HostPaths, ADirectoryThatIsMissingOrAFileCannotBeMadeCurrent) {
  EXPECT_EQ(DosSetCurrentDir("Q:\\NOPE"), ERROR_PATH_NOT_FOUND);
  // An existing file gets the same error as a missing folder.
  EXPECT_EQ(DosSetCurrentDir("Q:\\PICS\\CAT.PNG"), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(DosSetCurrentDir(""), ERROR_PATH_NOT_FOUND);
}

TEST_F(HostPaths, UnmappedDrivesFailWithAnErrorCode) {
  EXPECT_EQ(host::ResolvePath("R:\\X.BMP").error, ERROR_INVALID_DRIVE);
  EXPECT_EQ(host::ResolvePath("1:\\X.BMP").error, ERROR_INVALID_DRIVE);
  // 18 is R, a valid number with no folder behind it; 0 and 27 lie outside 1 to 26. Here 0 is
  // refused, though DosQueryCurrentDir takes it as the current drive.
  EXPECT_EQ(DosSetDefaultDisk(18), ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosSetDefaultDisk(0), ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosSetDefaultDisk(27), ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosSetCurrentDir("R:\\"), ERROR_INVALID_DRIVE);
  HFILE hf;
  ULONG action;
  EXPECT_EQ(DosOpen("R:\\X.RLE", &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW,
                    OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, nullptr),
            ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosDelete("R:\\X.RLE"), ERROR_INVALID_DRIVE);
  ULONG size = 8;
  BYTE dir[8];
  EXPECT_EQ(DosQueryCurrentDir(18, dir, &size), ERROR_INVALID_DRIVE);
}

TEST_F(HostPaths, DriveCIsThePosixRootStartingInTheWorkingDirectory) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Skips the leading slash, since the directory is reported without the root's separator: /home/x
  // is expected as home\x.
  std::string expected = cwd + 1;
  for (char &c : expected)
    if (c == '/') c = '\\';
  BYTE dir[4096];
  ULONG size = sizeof dir;
  ASSERT_EQ(DosQueryCurrentDir(3, dir, &size), NO_ERROR);
  EXPECT_EQ(reinterpret_cast<char *>(dir), expected);

  // The same tree reached through C instead of Q: HostRoot() is the full path from the POSIX root,
  // and case is folded here too.
  host::ResolvedPath r = host::ResolvePath(HostRoot() + "\\PICS\\CAT.PNG");
  EXPECT_EQ(r.posix, Path("Pics/Cat.png"));
}

TEST_F(HostPaths, QueryCurrentDirReportsTheRoomItNeeds) {
  ASSERT_EQ(DosSetCurrentDir("Q:\\Pics"), NO_ERROR);
  BYTE dir[4];
  ULONG size = sizeof dir;
  EXPECT_EQ(DosQueryCurrentDir(kDriveQ, dir, &size), ERROR_BUFFER_OVERFLOW);
  // "Pics" takes four bytes and its closing zero a fifth, so a buffer of four is one short and the
  // size comes back as 5.
  EXPECT_EQ(size, 5u);
}

TEST_F(HostPaths, PosixPathsTakeHostForm) {
  EXPECT_EQ(host::ToHostPath("/home/ann/pics/cat.png"), "C:\\home\\ann\\pics\\cat.png");
  EXPECT_EQ(host::ToHostPath("/"), "C:\\");
  // The tree lies under C's root as well, but the mapped drive takes precedence over C.
  EXPECT_EQ(host::ToHostPath(root_ + "/Pics/Cat.png"), "Q:\\Pics\\Cat.png");
  EXPECT_EQ(host::ToHostPath(root_), "Q:\\");
  // substr(2) drops the "C:" so that it can be put back in front of the longer name. Comparing
  // prefixes alone would take root_ + "x" for something inside Q; the match has to end at a
  // separator.
  EXPECT_EQ(host::ToHostPath(root_ + "x/a"), "C:" + HostRoot().substr(2) + "x\\a")
      << "a longer name is not inside the drive's root";
  EXPECT_EQ(host::ToHostPath("pics/cat.png"), "pics\\cat.png");
}

TEST_F(HostPaths, ListsADirectorySortedWithKinds) {
  WriteFile("Pics/b.gif", "12345");
  MakeDir("Pics/Sub");
  std::vector<host::DirEntry> entries;
  ASSERT_EQ(host::ListDirectory("Q:\\PICS", &entries), NO_ERROR);
  ASSERT_EQ(entries.size(), 3u);
  // The order is by byte value with folders mixed in: C, then S, then the small b. The count of 3
  // also shows that "." and ".." are left out.
  EXPECT_EQ(entries[0].name, "Cat.png");
  EXPECT_EQ(entries[1].name, "Sub");
  EXPECT_TRUE(entries[1].directory);
  EXPECT_EQ(entries[2].name, "b.gif");
  EXPECT_EQ(entries[2].size, 5u);
  EXPECT_FALSE(entries[2].directory);
  EXPECT_EQ(host::ListDirectory("Q:\\NOPE", &entries), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(host::ListDirectory("R:\\", &entries), ERROR_INVALID_DRIVE);
}

}  // namespace
