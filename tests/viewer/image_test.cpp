// The viewer's pieces that need no window: reading files, the title, the proportion rule, the
// error maps and the resource table.
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <string>

#include "image/image.h"
#include "resources/resources.h"
#include "shell/shell.h"
#include "hostile_files.h"
#include "test_images.h"
#include "window/window.h"

using namespace vimora;
using viewer_test::SolidImage;
using viewer_test::TempDir;
using viewer_test::WriteImage;

namespace {

// The outcome of one read. On READ_OK the caller owns pixels and must release them with free().
struct ReadResult {
  int code;
  GbmImageHeader header;
  BYTE *pixels;
};

// Runs one read with a throwaway palette of 256 entries, so the tests see only the code, the
// header and the pixels.
ReadResult Read(const std::string &text) {
  ReadResult result{};
  GbmPaletteEntry palette[256];
  result.pixels = nullptr;
  result.code = ReadImageFile(text.c_str(), &result.header, palette, &result.pixels);
  return result;
}

class ReadImageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteImage(dir.File("red.bmp"), SolidImage(30, 20, 24, 0xFF0000)));
  }
  TempDir dir;
};

TEST_F(ReadImageFileTest, OptionsFollowTheCommaAfterWhichTheTextNamesAFile) {
  ASSERT_TRUE(WriteImage(dir.File("a,b.bmp"), SolidImage(7, 5, 24, 0x00FF00)));
  struct Case {
    std::string text;
    int width;
  } cases[] = {
      {dir.File("red.bmp"), 30},          {dir.File("red.bmp") + ",", 30},
      {dir.File("red.bmp") + ",errok", 30}, {dir.File("red.bmp") + ",a,b", 30},
      {dir.File("a,b.bmp"), 7},           // the whole text names a file: no options
      {dir.File("a,b.bmp") + ",errok", 7},  // options after the comma that ends the name
  };
  for (const Case &c : cases) {
    ReadResult r = Read(c.text);
    EXPECT_EQ(READ_OK, r.code) << c.text;
    EXPECT_EQ(c.width, r.header.w) << c.text;
    free(r.pixels);
  }
  // Nothing before any comma names a file: the whole text is the name, and names no type.
  EXPECT_EQ(READ_UNKNOWN_TYPE, Read("a,b.bmp,c").code);
  EXPECT_EQ(READ_CANNOT_OPEN, Read(dir.File("missing,x.bmp")).code);
}

TEST(CutFileOptions, WritingCutsWhereTheNameHasAKnownTypeUnlessTheWholeExists) {
  TempDir dir;
  ASSERT_TRUE(WriteImage(dir.File("old,q.png"), SolidImage(2, 2, 24, 0)));
  struct Case {
    std::string text;
    const char *name, *options;  // options null: none
  } cases[] = {
      {"copy.jpg,quality=90", "copy.jpg", "quality=90"},
      {"a,b.png", "a,b.png", nullptr},
      {"a,b.png,lossless", "a,b.png", "lossless"},
      {"tom.bmp ,opt", "tom.bmp ", "opt"},
      {dir.File("old,q.png"), nullptr, nullptr},  // exists whole
      {"noext,x", "noext,x", nullptr},
  };
  for (const Case &c : cases) {
    std::string text = c.text;
    char *options = CutFileOptions(&text[0], TRUE);
    EXPECT_STREQ(text.c_str(), c.name ? c.name : c.text.c_str()) << c.text;
    if (c.options) EXPECT_STREQ(options, c.options) << c.text;
    else EXPECT_EQ(options, nullptr) << c.text;
  }
}

TEST_F(ReadImageFileTest, ResultCodesTellWhyAFileWasNotRead) {
  struct Case {
    std::string text;
    int code;
  } cases[] = {
      {dir.File("missing.xyz"), READ_UNKNOWN_TYPE},  // never opened: no type from the name
      {dir.File("missing.bmp"), READ_CANNOT_OPEN},
      {dir.File("red.bmp "), READ_UNKNOWN_TYPE},     // nothing trimmed here
  };
  // Only the code is kept and the pixel pointer is dropped, so this table must hold failing reads
  // only; a successful one would leak its buffer.
  for (const Case &c : cases) EXPECT_EQ(c.code, Read(c.text).code) << c.text;

  // The name gives a type and the file opens, so the failure can come only from decoding the
  // contents.
  FILE *f = fopen(dir.File("bad.bmp").c_str(), "wb");
  fputs("BM this is no bitmap", f);
  fclose(f);
  EXPECT_EQ(READ_CODEC_FAILED, Read(dir.File("bad.bmp")).code);
}

TEST_F(ReadImageFileTest, RowsBeyondTheSixteenBitStrideAreRefused) {
  ASSERT_TRUE(WriteImage(dir.File("widest.bmp"), SolidImage(21844, 1, 24, 0x00FF00)));
  // 21845 pixels take 65535 bytes, which still fits 16 bits; padding the row to a multiple of four
  // makes it 65536, which does not.
  ASSERT_TRUE(WriteImage(dir.File("wider.bmp"), SolidImage(21845, 1, 24, 0x00FF00)));
  ReadResult widest = Read(dir.File("widest.bmp"));
  EXPECT_EQ(READ_OK, widest.code);  // 65532 bytes a row
  free(widest.pixels);
  EXPECT_EQ(READ_TOO_WIDE, Read(dir.File("wider.bmp")).code);
  EXPECT_EQ(3u, loadErrorMessages[READ_TOO_WIDE]);
}

TEST(ErrorMaps, TurnResultCodesIntoMessages) {
  // The index is the result code and the value a message number. Code 0 is success and maps to 0,
  // a number with no text in the message table.
  const ULONG load[9] = {0, 4, 3, 3, 1, 3, 3, 3, 3};
  const ULONG write[9] = {0, 20, 23, 23, 23, 23, 23, 23, 23};
  for (int i = 0; i < 9; i++) {
    EXPECT_EQ(load[i], loadErrorMessages[i]) << i;
    EXPECT_EQ(write[i], writeErrorMessages[i]) << i;
  }
}

TEST(ImageTitle, NamesTheFileItsSizeAndColours) {
  struct Case {
    const char *text;
    USHORT bits;
    const char *title;
  } cases[] = {
      {"d:\\pics\\tom.bmp", 8, "TOM.BMP - 640x480x256 colors"},
      {"d:tom.bmp", 24, "TOM.BMP - 640x480x 24 bit color"},
      {"tom.bmp", 1, "TOM.BMP - 640x480x2 colors"},
      {"C:\\x\\y:z\\tom.bmp", 4, "TOM.BMP - 640x480x16 colors"},
      {"d:\\pics\\tom.gif,index=2", 16, "TOM.GIF,INDEX=2 - 640x480xunknown colors"},
      {"c:\\a\\b.c\\", 32, " - 640x480xunknown colors"},
      {"/home/ann/tom.jpg", 24, "TOM.JPG - 640x480x 24 bit color"},  // from a slide file
  };
  for (const Case &c : cases) {
    char title[TITLE_LENGTH];
    FormatImageTitle(title, c.text, c.bits, 640, 480);
    EXPECT_STREQ(c.title, title) << c.text;
  }
}

TEST(ImageTitle, ATooLongNameKeepsItsEnd) {
  std::string name = "C:\\pics\\" + std::string(300, 'a') + "-the-end.png";
  // The eight spare bytes take a title that runs past its limit, which then shows as a wrong
  // length below instead of damaging the stack.
  char title[TITLE_LENGTH + 8];
  memset(title, '#', sizeof title);
  FormatImageTitle(title, name.c_str(), 24, 6000, 4000);
  std::string shown = title;
  EXPECT_EQ(TITLE_LENGTH - 1, shown.size());
  // The cut falls on the front of the name, so the extension, size and colours stay readable.
  EXPECT_EQ(0u, shown.find("...AAAA"));
  EXPECT_NE(std::string::npos, shown.find("-THE-END.PNG - 6000x4000x 24 bit color"));
}

TEST(AppendKeepingEnd, FitsOrKeepsTheEnd) {
  char buffer[32] = "<";
  // The limit counts only what is appended, not the "<" already there: three dots and "jklmnop"
  // make the ten below.
  AppendKeepingEnd(buffer, "short", 10);
  EXPECT_STREQ("<short", buffer);
  strcpy(buffer, "<");
  AppendKeepingEnd(buffer, "abcdefghijklmnop", 10);
  EXPECT_STREQ("<...jklmnop", buffer);
  strcpy(buffer, "");
  // Eight bytes must fit in six. The dots leave three, but the last three bytes would start in the
  // middle of a character, so only one whole character is kept.
  AppendKeepingEnd(buffer, "xx\xC3\xA9\xC3\xA9\xC3\xA9", 6);  // never cuts a UTF-8 sequence
  EXPECT_STREQ("...\xC3\xA9", buffer);
}

TEST(ProportionRule, CentresTheImageWithTheOddPelToIt) {
  struct Case {
    LONG w, h;        // client
    ULONG iw, ih;     // image
    POINTL ll, ur;    // expected target
  } cases[] = {
      {400, 300, 200, 100, {0, 50}, {400, 250}},
      {401, 300, 100, 100, {50, 0}, {351, 300}},
      {400, 200, 200, 100, {0, 0}, {400, 200}},
      {300, 400, 100, 100, {0, 50}, {300, 350}},
      {7, 7, 1, 3, {2, 0}, {5, 7}},
  };
  for (const Case &c : cases) {
    POINTL aptl[2] = {{0, 0}, {c.w, c.h}};
    // The corners are changed in place. For 401 x 300 and a square image the width becomes 300,
    // leaving 101: 50 go to the left, and the right edge at 351 gives the image the odd one, 301
    // in all.
    KeepProportions(aptl, c.iw, c.ih);
    EXPECT_EQ(c.ll.x, aptl[0].x) << c.w << "x" << c.h;
    EXPECT_EQ(c.ll.y, aptl[0].y) << c.w << "x" << c.h;
    EXPECT_EQ(c.ur.x, aptl[1].x) << c.w << "x" << c.h;
    EXPECT_EQ(c.ur.y, aptl[1].y) << c.w << "x" << c.h;
  }
}

TEST(MessageTable, HoldsTheProgramsTexts) {
  ASSERT_GT(ProgramResources.count, 0u);
  HostRegisterResources(&ProgramResources);  // as the program's start does
  struct Case {
    ULONG id;
    const char *text;
  } cases[] = {
      {1, "Error opening file!"},
      {3, "Could not create bitmap resources!"},
      {4, "Could not allocate memory to load bitmap file!"},
      {17, "Bitmap format not suuported for write!"},
      {24, "Error opening file for bitmap write!"},
      {30, "Could not create thread for reading in slide file!"},
  };
  for (const Case &c : cases) {
    char buffer[100] = {};
    EXPECT_GT(WinLoadMessage(NULLHANDLE, NULLHANDLE, c.id, sizeof buffer, buffer), 0) << c.id;
    EXPECT_STREQ(c.text, buffer);
  }
  for (ULONG empty : {0u, 6u, 15u, 25u, 31u, 99u}) {
    char buffer[100] = {};
    EXPECT_LE(WinLoadMessage(NULLHANDLE, NULLHANDLE, empty, sizeof buffer, buffer), 0) << empty;
  }
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers reserve vast address space of their own
#else
constexpr bool kSanitized = false;
#endif

// Reads file in a child whose limit `resource` leaves 64 MiB beyond what the child already
// uses of it (the /proc/self/status field `used`); the child's result code, or -1.
static int ReadUnderLimit(const std::string &file, int resource, const char *used) {
  pid_t pid = fork();
  if (pid == 0) {
    unsigned long long kb = 0;
    char line[128];
    std::string field = std::string(used) + ": %llu kB";
    FILE *status = fopen("/proc/self/status", "r");
    while (status && fgets(line, sizeof line, status))
      if (sscanf(line, field.c_str(), &kb) == 1) break;
    if (!status || kb == 0) _exit(100);
    fclose(status);
    rlim_t room = rlim_t(kb) * 1024 + (rlim_t(64) << 20);
    rlimit limit{room, room};
    setrlimit(resource, &limit);
    _exit(Read(file).code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ReadImageFileTest, AnImageThatWouldNotFitInFreeMemoryIsRefusedBeforeReading) {
  // A 60-byte GIF of a 4000 x 4000 colour screen (48 MB of pixels), read in a child whose
  // address space has 64 MiB left: buffer and bitmap would need twice the pixels.
  if (kSanitized) GTEST_SKIP() << "address-space limits do not work under the sanitizers";
  const hostile::File gif = hostile::Gif()[2];
  ASSERT_EQ(gif.name, "gif-mixed-tables-large-screen.gif");
  FILE *f = fopen(dir.File("large.gif").c_str(), "wb");
  fwrite(gif.bytes.data(), 1, gif.bytes.size(), f);
  fclose(f);
  EXPECT_TRUE(ImageFitsMemory(1u << 20));
  EXPECT_EQ(READ_NO_ROOM, ReadUnderLimit(dir.File("large.gif"), RLIMIT_AS, "VmSize"));
  EXPECT_EQ(3u, loadErrorMessages[READ_NO_ROOM]);
}

TEST_F(ReadImageFileTest, AnImageBeyondTheDataLimitIsRefusedBeforeReading) {
  // The same 48 MB picture under a data-segment limit (prlimit --data) with 64 MiB left: the
  // heap's private mappings count against it, whatever the address space still allows.
  if (kSanitized) GTEST_SKIP() << "the sanitizers' own mappings count against the data limit";
  const hostile::File gif = hostile::Gif()[2];
  FILE *f = fopen(dir.File("large.gif").c_str(), "wb");
  fwrite(gif.bytes.data(), 1, gif.bytes.size(), f);
  fclose(f);
  EXPECT_EQ(READ_NO_ROOM, ReadUnderLimit(dir.File("large.gif"), RLIMIT_DATA, "VmData"));
}
