// Runtime helpers and file opening through host paths.
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "host_runtime.h"
#include "../kernel/temp_tree.h"

namespace {

TEST(CaseHelpers, UpperCaseOnlyAsciiLettersSoUtf8NamesSurvive) {
  // strupr changes the text in place and returns its argument, so this must be a writable array,
  // not a pointer to a literal.
  char name[] = "caf\xc3\xa9-\xc3\x9f.png";
  EXPECT_EQ(strupr(name), name);
  EXPECT_STREQ(name, "CAF\xc3\xa9-\xc3\x9f.PNG");
}

TEST(CaseHelpers, CompareIgnoringAsciiCaseOnly) {
  struct {
    const char *a, *b;
    int sign;
  } cases[] = {
      {"bmp", "BMP", 0}, {"Tif", "tIF", 0}, {"", "", 0}, {"bmp", "bmpx", -1}, {"GIF", "bmp", 1},
      {"\xc3\xa9", "\xc3\x89", 1},  // é and É differ: not ASCII
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    int r = stricmp(c.a, c.b);
    // Reduces the result to -1, 0 or 1, so a return of 32 counts as 1: stricmp promises a sign,
    // not a size.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
}

TEST(NumberText, WritesEachRadix) {
  // Radix 10 writes a minus sign; radix 16 shows the 32-bit pattern, so -1 gives ffffffff. INT_MIN
  // is the edge case whose negation does not fit an int.
  struct {
    int value, radix;
    const char *text;
  } cases[] = {
      {0, 10, "0"},       {640, 10, "640"},      {-5, 10, "-5"},        {INT_MIN, 10, "-2147483648"},
      {255, 16, "ff"},    {-1, 16, "ffffffff"},  {5, 2, "101"},         {35, 36, "z"},
  };
  for (const auto &c : cases) {
    // Holds the longest 32-bit result: 32 binary digits and the terminator.
    char buffer[40];
    EXPECT_STREQ(_itoa(c.value, buffer, c.radix), c.text);
  }
}

class RuntimeFiles : public TempDrive {};

TEST_F(RuntimeFiles, OpenFindsAFileByItsUpperCasedHostName) {
  MakeDir("pics");
  WriteFile("pics/Cat.png", "meow");
  int fd = hostrt::open("Q:\\PICS\\CAT.PNG", O_RDONLY | O_BINARY);
  ASSERT_GE(fd, 0);
  // Zero filling leaves a terminator after the four bytes read, which the string comparison needs.
  char buffer[8] = {};
  EXPECT_EQ(::read(fd, buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "meow");
  EXPECT_EQ(hostrt::close(fd), 0);
}

TEST_F(RuntimeFiles, OpenCreatesAndReplacesWithReadWritePermission) {
  // Longer than its replacement: without truncation, writing three bytes would leave "new and
  // longer".
  WriteFile("Out.bmp", "old and longer");
  int fd = hostrt::open("Q:/Out.bmp", O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, S_IREAD | S_IWRITE);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, "new", 3), 3);
  EXPECT_EQ(hostrt::close(fd), 0);
  EXPECT_EQ(ReadFile("Out.bmp"), "new");
  // A name differing only in case is another file: it is never replaced.
  fd = hostrt::open("Q:/OUT.BMP", O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, S_IREAD | S_IWRITE);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(hostrt::close(fd), 0);
  EXPECT_EQ(ReadFile("Out.bmp"), "new");
  EXPECT_TRUE(Exists("OUT.BMP"));

  fd = hostrt::open("Q:\\Fresh.gif", O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, S_IREAD | S_IWRITE);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(hostrt::close(fd), 0);
  struct stat st;
  ASSERT_EQ(::stat(Path("Fresh.gif").c_str(), &st), 0);
  // Masking to the owner's bits keeps the check independent of what the umask does to group and
  // others.
  EXPECT_EQ(st.st_mode & (S_IRUSR | S_IWUSR), unsigned(S_IRUSR | S_IWUSR));
}

TEST_F(RuntimeFiles, StreamsOpenThroughHostNames) {
  WriteFile("Show.sld", "a.bmp\n");
  FILE *f = hostrt::fopen("Q:\\SHOW.SLD", "r");
  ASSERT_NE(f, nullptr);
  char line[16] = {};
  EXPECT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "a.bmp\n");
  std::fclose(f);
}

TEST_F(RuntimeFiles, UnmappedDrivesAndMissingFilesFail) {
  // Cleared first, so a nonzero value below comes from the failed open, not from an earlier call.
  errno = 0;
  EXPECT_EQ(hostrt::open("R:\\A.BMP", O_RDONLY), -1);
  EXPECT_NE(errno, 0);
  EXPECT_EQ(hostrt::open("Q:\\NONE\\A.BMP", O_RDONLY), -1);
  EXPECT_EQ(hostrt::fopen("R:\\A.SLD", "r"), nullptr);
  EXPECT_EQ(hostrt::open("", O_RDONLY), -1);
}

// Other libraries in the process (SDL, fontconfig, libtiff) call the C library directly: it must
// still see POSIX names only.
TEST_F(RuntimeFiles, TheCLibrarysOwnOpenIsUntouched) {
  WriteFile("c.txt", "x");
  EXPECT_EQ(::open("Q:\\C.TXT", O_RDONLY), -1);
  EXPECT_EQ(std::fopen("Q:\\C.TXT", "r"), nullptr);
  // Opening the file by its POSIX path shows that it exists, so the two failures above come from
  // the drive-style name.
  int fd = ::open(Path("c.txt").c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  ::close(fd);
}

}  // namespace
