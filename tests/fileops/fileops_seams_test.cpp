// What the real codec and graphics cannot be made to do on demand, through stand-ins linked in
// front of them (the linker's --wrap): types without write flags, odd extension lists, codec
// failure codes, failing bit queries and allocations, a write failing half-way.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fileops/fileops.h"
#include "fileops_fixture.h"

extern "C" {
GBM_ERR __real_gbm_query_n_filetypes(int *count);
GBM_ERR __real_gbm_query_filetype(int ft, GbmFileType *type);
GBM_ERR __real_gbm_write(const char *name, int fd, int ft, const GbmImageHeader *header,
                         const GbmPaletteEntry *palette, const uint8_t *data, const char *options);
LONG __real_GpiQueryBitmapBits(HPS hps, LONG lScanStart, LONG lScans, PBYTE pbBuffer,
                               PBITMAPINFO2 pbmiInfoTable);
void *__real_malloc(size_t size);
}

namespace {

// What the stand-ins do; each is off (the real call) until a test sets it.
struct StandIns {
  std::vector<GbmFileType> types;  // non-empty: the codec's file types
  bool countFails = false;
  int failingType = -1;            // gbm_query_filetype fails for this one
  int flags = -1;                  // >= 0: the flags of every real type
  bool replaceWrite = false;       // gbm_write returns writeCode (after writing half, if asked)
  int writeCode = 0;
  bool writeHalf = false;
  std::string writtenName, writtenOptions;
  int failQuery = 0;               // the n-th GpiQueryBitmapBits from now fails (1 = next)
  size_t failAllocation = 0;       // a malloc of exactly this many bytes fails, once
};
StandIns stand;
thread_local bool inTestThread = false;

}  // namespace

extern "C" {

GBM_ERR __wrap_gbm_query_n_filetypes(int *count) {
  if (stand.countFails) return GBM_ERR_MEM;
  if (stand.types.empty()) return __real_gbm_query_n_filetypes(count);
  *count = (int)stand.types.size();
  return GBM_ERR_OK;
}

GBM_ERR __wrap_gbm_query_filetype(int ft, GbmFileType *type) {
  if (ft == stand.failingType) return GBM_ERR_NOT_FOUND;
  if (!stand.types.empty()) {
    if (ft < 0 || ft >= (int)stand.types.size()) return GBM_ERR_NOT_FOUND;
    *type = stand.types[ft];
    return GBM_ERR_OK;
  }
  GBM_ERR rc = __real_gbm_query_filetype(ft, type);
  if (rc == GBM_ERR_OK && stand.flags >= 0) type->flags = stand.flags;
  return rc;
}

GBM_ERR __wrap_gbm_write(const char *name, int fd, int ft, const GbmImageHeader *header,
                         const GbmPaletteEntry *palette, const uint8_t *data, const char *options) {
  stand.writtenName = name;
  stand.writtenOptions = options;
  if (!stand.replaceWrite) return __real_gbm_write(name, fd, ft, header, palette, data, options);
  if (stand.writeHalf) {
    std::string junk(1000, 'x');
    if (write(fd, junk.data(), junk.size()) < 0) return GBM_ERR_WRITE;
  }
  return stand.writeCode;
}

LONG __wrap_GpiQueryBitmapBits(HPS hps, LONG lScanStart, LONG lScans, PBYTE pbBuffer,
                               PBITMAPINFO2 pbmiInfoTable) {
  if (stand.failQuery > 0 && --stand.failQuery == 0) return GPI_ALTERROR;
  return __real_GpiQueryBitmapBits(hps, lScanStart, lScans, pbBuffer, pbmiInfoTable);
}

void *__wrap_malloc(size_t size) {
  if (inTestThread && stand.failAllocation != 0 && size == stand.failAllocation) {
    stand.failAllocation = 0;
    return nullptr;
  }
  return __real_malloc(size);
}

}  // extern "C"

namespace {

using namespace vimora;
using namespace fileops_test;

class SeamTest : public ShownImageTest {
 protected:
  void SetUp() override {
    stand = StandIns();
    inTestThread = true;
  }
  void TearDown() override {
    stand = StandIns();
    inTestThread = false;
    ShownImageTest::TearDown();
  }
  ULONG Save(std::string text) {
    return SaveImageFile(&text[0], &viewer.hpsImage, &viewer.hbmImage, FALSE);
  }
  // Every name in the directory, hidden ones (a replacement's new file) too.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    DIR *d = opendir(dir.path().c_str());
    while (dirent *e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    return names;
  }
};

// Every identifier, each with the disk as it was: only the shown image's reference file exists.
TEST_F(SeamTest, EveryFailureOfTheCodecWriterHasItsIdentifierAndLeavesNoFile) {
  // 13 x 7 at 8 bits: rows of 16 bytes, 112 bytes in all.
  ASSERT_TRUE(Show(NoisyImage(13, 7, 8, 3)));
  struct Case {
    const char *what;
    void (*arrange)();
    ULONG id;
  } cases[] = {
      {"unknown type", [] {}, MSG_UNKNOWN_FORMAT},
      {"type not described", [] { stand.failingType = 0; }, MSG_UNKNOWN_FORMAT},
      {"flags 0", [] { stand.flags = 0; }, MSG_WRITE_NOT_SUPPORTED},
      {"24 bits only", [] { stand.flags = GBM_FT_W24; }, MSG_FORMAT_MISMATCH},
      {"no row buffer", [] { stand.failAllocation = 16; }, MSG_NO_BITS_MEMORY},
      {"no bits buffer", [] { stand.failAllocation = 112; }, MSG_NO_BITS_MEMORY},
      {"one row not had", [] { stand.failQuery = 1; }, MSG_NO_COLOR_TABLE},
      {"all rows not had", [] { stand.failQuery = 2; }, MSG_NO_BITS},
      {"codec out of memory", [] { stand.replaceWrite = true, stand.writeCode = 1; }, MSG_NO_BITS_MEMORY},
      {"codec code 2", [] { stand.replaceWrite = true, stand.writeCode = 2; }, MSG_WRITE_FORMAT_FAILED},
      {"codec code 8", [] { stand.replaceWrite = true, stand.writeCode = 8; }, MSG_WRITE_FORMAT_FAILED},
      {"codec code 9", [] { stand.replaceWrite = true, stand.writeCode = 9; }, MSG_WRITE_FORMAT_FAILED},
      {"codec code -1", [] { stand.replaceWrite = true, stand.writeCode = -1; }, MSG_WRITE_FORMAT_FAILED},
  };
  for (const Case &c : cases) {
    stand = StandIns();
    c.arrange();
    std::string name = std::string(c.what) == "unknown type" ? "out.xyz" : "out.bmp";
    EXPECT_EQ(c.id, Save(Host(name))) << c.what;
    EXPECT_EQ(std::vector<std::string>{"shown.bmp"}, Files()) << c.what;
  }
  stand = StandIns();
  EXPECT_EQ(MSG_WRITE_OPEN_FAILED, Save(Host("missing") + "\\out.bmp"));
  EXPECT_EQ(0u, Save(Host("out.bmp")));
}

TEST_F(SeamTest, OptionsAfterTheFirstCommaGoToTheCodecAndTheNameIsTrimmed) {
  ASSERT_TRUE(Show(NoisyImage(8, 8, 8, 4)));
  struct Case {
    std::string text, name, options;
  } cases[] = {
      {Host("tom.gif"), Host("tom.gif"), ""},  // never the read options
      {Host("tom.bmp") + " ,opt", Host("tom.bmp"), "opt"},
      {"  " + Host("a.bmp") + ",x,y", Host("a.bmp"), "x,y"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(0u, Save(c.text)) << c.text;
    EXPECT_EQ(c.name, stand.writtenName);
    EXPECT_EQ(c.options, stand.writtenOptions);
  }
}

TEST_F(SeamTest, AWriteFailingHalfWayLeavesTheExistingFileByteForByte) {
  ASSERT_TRUE(Show(NoisyImage(40, 30, 24, 5)));
  std::string old = ReadBytes(dir.File("shown.bmp"));
  stand.replaceWrite = true;
  stand.writeHalf = true;
  stand.writeCode = GBM_ERR_WRITE;
  EXPECT_EQ(MSG_WRITE_FORMAT_FAILED, Save(Host("shown.bmp")));
  EXPECT_TRUE(old == ReadBytes(dir.File("shown.bmp")));
  EXPECT_EQ(std::vector<std::string>{"shown.bmp"}, Files());
}

// The extension list as the codec's types give it, built once per run: the test starts over.
class ExtensionListTest : public SeamTest {
 protected:
  void Rebuild() {
    for (ULONG i = 0; i < viewer.extensionCount; i++) free(viewer.extensions[i]);
    viewer.extensionCount = 0;
    viewer.extensionListPending = TRUE;
    FileFilterDlgProc(NULLHANDLE, FDM_FILTER, MPFROMP("X.BMP"), MPVOID);
  }
  std::vector<std::string> List() const {
    std::vector<std::string> list;
    for (ULONG i = 0; i < viewer.extensionCount; i++) list.push_back(viewer.extensions[i]);
    return list;
  }
  static GbmFileType Type(const char *extensions) { return {"T", "Type", extensions, 0x10}; }
};

TEST_F(ExtensionListTest, EachTypeGivesItsExtensionsUntilABlankTooMany) {
  static const std::string longToken = std::string(40, 'L') + " AFTER";
  stand.types = {Type("BMP VGA"), Type("PNG  LOST"), Type(" NONE"), Type("SKIPPED"),
                 Type(longToken.c_str()), Type("TIF")};
  stand.failingType = 3;
  Rebuild();
  EXPECT_EQ((std::vector<std::string>{"BMP", "VGA", "PNG", "AFTER", "TIF"}), List());
}

TEST_F(ExtensionListTest, TheListHoldsAHundredAndIsEmptyWhenTheCodecCannotCount) {
  std::string many;
  for (int i = 0; i < 60; i++) many += (i ? " E" : "E") + std::to_string(i);
  static std::string kept;
  kept = many;
  stand.types = {Type(kept.c_str()), Type(kept.c_str())};
  Rebuild();
  EXPECT_EQ(100u, viewer.extensionCount);
  EXPECT_EQ("E39", List().back());
  stand.countFails = true;
  Rebuild();
  EXPECT_TRUE(List().empty());
  EXPECT_FALSE(LONGFROMMR(FileFilterDlgProc(NULLHANDLE, FDM_FILTER, MPFROMP("A.BMP"), MPVOID)));
  stand = StandIns();
  Rebuild();  // later tests find the codec's own list
}

// The export's capture: a query needing more room is retried once with what it asked for.
TEST_F(SeamTest, TheCaptureRetriesOnceWithTheRoomTheQueryAsksFor) {
  ASSERT_TRUE(Show(NoisyImage(2, 16, 8, 6)));  // needs 96 bytes, 64 uncompressed
  PBYTE block = CaptureRleImage(viewer.hbmImage, viewer.hpsImage, viewer.hab);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(96u, ((BITMAPINFOHEADER2 *)block)->cbImage);
  DosFreeMem(block);
  stand.failQuery = 2;  // the retry fails too
  EXPECT_EQ(nullptr, CaptureRleImage(viewer.hbmImage, viewer.hpsImage, viewer.hab));
  stand.failQuery = 1;  // a failure that asks for no more room is not retried
  EXPECT_EQ(nullptr, CaptureRleImage(viewer.hbmImage, viewer.hpsImage, viewer.hab));
}

}  // namespace
