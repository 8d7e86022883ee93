// Files, memory objects and system values as the RLE export uses them.
#include <stdlib.h>

#include <cstring>

#include <gtest/gtest.h>

#include "host_dos.h"
#include "temp_tree.h"

namespace {

// Checks the Dos* calls for files, memory and system values by their return codes and visible
// effects. The file tests share a fixture that opens paths on drive Q: through the API, while the
// fixture's own helpers set up and inspect the same files by bare name, so results are not judged
// through the calls under test. Handles and blocks are followed past their release to see that
// stale ones are refused. The memory and system value tests need no drive and stand alone.
constexpr ULONG kCreateOrReplace = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS;
constexpr ULONG kExclusive = OPEN_FLAGS_NOINHERIT | OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE;

// Open defaults to create-or-replace with an exclusive read-write mode, so a test spells out only
// the flags or mode it varies. The drive and its file helpers come from TempDrive.
class Files : public TempDrive {
 protected:
  APIRET Open(const char *name, HFILE *hf, ULONG *action, ULONG size = 0, ULONG flags = kCreateOrReplace,
              ULONG mode = kExclusive) {
    return DosOpen(name, hf, action, size, FILE_NORMAL, flags, mode, nullptr);
  }
  APIRET Write(HFILE hf, const char *text) {
    ULONG written = 0;
    APIRET rc = DosWrite(hf, const_cast<char *>(text), ULONG(std::strlen(text)), &written);
    // On failure the count is compared with itself and so passes, which lets callers expect an
    // error code from Write. On success it must equal the whole text.
    EXPECT_EQ(written, rc ? written : std::strlen(text));
    return rc;
  }
};

TEST_F(Files, CreatesANewFileWithItsSizeAndWritesIt) {
  HFILE hf;
  ULONG action = 0;
  ASSERT_EQ(Open("Q:\\A.RLE", &hf, &action, 6), NO_ERROR);
  EXPECT_EQ(action, ULONG(FILE_CREATED));
  EXPECT_EQ(Write(hf, "BMhead"), NO_ERROR);
  EXPECT_EQ(DosClose(hf), NO_ERROR);
  EXPECT_EQ(ReadFile("A.RLE"), "BMhead");
}

TEST_F(Files, WritingTakesTheFileOfExactlyItsSpellingNeverOneDifferingInCase) {
  // These 20 bytes are longer than either later write, so a replace that failed to truncate would
  // leave a tail after "two".
  WriteFile("Pic.rle", "old contents, longer");
  HFILE hf;
  ULONG action = 0;
  ASSERT_EQ(Open("Q:\\PIC.RLE", &hf, &action, 3), NO_ERROR);
  EXPECT_EQ(action, ULONG(FILE_CREATED));
  EXPECT_EQ(Write(hf, "new"), NO_ERROR);
  EXPECT_EQ(DosClose(hf), NO_ERROR);
  EXPECT_EQ(ReadFile("Pic.rle"), "old contents, longer");
  EXPECT_EQ(ReadFile("PIC.RLE"), "new");

  ASSERT_EQ(Open("Q:\\Pic.rle", &hf, &action, 3), NO_ERROR);
  EXPECT_EQ(action, ULONG(FILE_TRUNCATED));
  EXPECT_EQ(Write(hf, "two"), NO_ERROR);
  EXPECT_EQ(DosClose(hf), NO_ERROR);
  EXPECT_EQ(ReadFile("Pic.rle"), "two");
  // Reading still finds a file differing only in case.
  ASSERT_EQ(Open("Q:\\pic.RLE", &hf, &action, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                 OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY),
            NO_ERROR);
  EXPECT_EQ(DosClose(hf), NO_ERROR);
}

TEST_F(Files, OpenActionsDecideWhetherToFail) {
  WriteFile("old.bin", "keep");
  HFILE hf;
  ULONG action;
  // Without a create action a missing file fails, and the next check makes sure the attempt left
  // nothing behind.
  EXPECT_EQ(Open("Q:\\missing.bin", &hf, &action, 0, OPEN_ACTION_OPEN_IF_EXISTS), ERROR_OPEN_FAILED);
  EXPECT_FALSE(Exists("missing.bin"));
  EXPECT_EQ(Open("Q:\\old.bin", &hf, &action, 0, OPEN_ACTION_CREATE_IF_NEW), ERROR_OPEN_FAILED);
  ASSERT_EQ(Open("Q:\\old.bin", &hf, &action, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                 OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY),
            NO_ERROR);
  EXPECT_EQ(action, ULONG(FILE_EXISTED));
  char buffer[8] = {};
  ULONG read = 0;
  // The buffer holds 8 bytes and the file 4: a read that reaches the end succeeds and reports the
  // shorter count.
  EXPECT_EQ(DosRead(hf, buffer, sizeof buffer, &read), NO_ERROR);
  EXPECT_EQ(std::string(buffer, read), "keep");
  EXPECT_EQ(Write(hf, "x"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosClose(hf), NO_ERROR);
  EXPECT_EQ(Open("Q:\\", &hf, &action), ERROR_ACCESS_DENIED) << "a directory";
  EXPECT_EQ(Open("Q:\\NODIR\\A.RLE", &hf, &action), ERROR_PATH_NOT_FOUND);
}

TEST_F(Files, AnExclusiveOpenRefusesOthersAndLeavesTheFileAlone) {
  WriteFile("shared.rle", "first");
  HFILE first, second;
  ULONG action;
  ASSERT_EQ(Open("Q:\\shared.rle", &first, &action, 0, OPEN_ACTION_OPEN_IF_EXISTS), NO_ERROR);
  // This open would replace the file, so the sharing check has to come before any truncation. The
  // content is compared below while the first handle is still open.
  EXPECT_EQ(Open("Q:\\shared.rle", &second, &action, 0), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(Open("Q:\\shared.rle", &second, &action, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                 OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY),
            ERROR_SHARING_VIOLATION);
  EXPECT_EQ(DosDelete("Q:\\shared.rle"), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(ReadFile("shared.rle"), "first");
  EXPECT_EQ(DosClose(first), NO_ERROR);
  // The same replacing open now succeeds, which shows that closing the first handle ended its
  // exclusive hold.
  ASSERT_EQ(Open("Q:\\shared.rle", &second, &action, 0), NO_ERROR);
  EXPECT_EQ(DosClose(second), NO_ERROR);
}

TEST_F(Files, DeleteRemovesAFileAndReportsWhatItCannot) {
  WriteFile("Part.RLE", "partial");
  MakeDir("sub");
  EXPECT_EQ(DosDelete("Q:\\part.rle"), ERROR_FILE_NOT_FOUND) << "only the exact spelling";
  EXPECT_TRUE(Exists("Part.RLE"));
  EXPECT_EQ(DosDelete("Q:\\Part.RLE"), NO_ERROR);
  EXPECT_FALSE(Exists("Part.RLE"));
  EXPECT_EQ(DosDelete("Q:\\Part.RLE"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosDelete("Q:\\sub"), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(Exists("sub"));
}

TEST_F(Files, ClosedAndForeignHandlesFail) {
  HFILE hf;
  ULONG action, written;
  ASSERT_EQ(Open("Q:\\a.bin", &hf, &action), NO_ERROR);
  ASSERT_EQ(DosClose(hf), NO_ERROR);
  // No other open comes between, so the old handle value cannot have been reused for a new file.
  EXPECT_EQ(DosClose(hf), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosWrite(hf, const_cast<char *>("x"), 1, &written), ERROR_INVALID_HANDLE);
  HEV hev;
  ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR);
  // A live handle of another kind is refused too: being valid as a semaphore does not make it a
  // file.
  EXPECT_EQ(DosClose(hev), ERROR_INVALID_HANDLE);
}

TEST(MemoryObjects, AreZeroFilledWritableAndFreedOnce) {
  PVOID block = nullptr;
  ASSERT_EQ(DosAllocMem(&block, 1 << 20, PAG_COMMIT | PAG_WRITE | OBJ_TILE), NO_ERROR);
  ASSERT_NE(block, nullptr);
  unsigned char *bytes = static_cast<unsigned char *>(block);
  EXPECT_EQ(bytes[0], 0);
  // Checking the first and last byte, then filling all 1,048,576, shows the block is usable over
  // its full size.
  EXPECT_EQ(bytes[(1 << 20) - 1], 0);
  std::memset(bytes, 0xAB, 1 << 20);
  EXPECT_EQ(DosFreeMem(block), NO_ERROR);
  EXPECT_EQ(DosFreeMem(block), ERROR_INVALID_ADDRESS);
  int local;
  EXPECT_EQ(DosFreeMem(&local), ERROR_INVALID_ADDRESS);
}

TEST(MemoryObjects, RefuseEmptyOrAccessLessRequests) {
  // Starts out non-null, pointing at itself, so the null check below proves that the failed call
  // cleared it.
  PVOID block = &block;
  EXPECT_EQ(DosAllocMem(&block, 0, PAG_COMMIT | PAG_WRITE), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(DosAllocMem(&block, 16, PAG_COMMIT), ERROR_INVALID_PARAMETER);
}

TEST(SystemValues, GiveTheMaximumPathLengthAndCheckTheirRange) {
  // The second slot is a guard: only one value is requested, so it must stay 0.
  ULONG values[2] = {0, 0};
  ASSERT_EQ(DosQuerySysInfo(QSV_MAX_PATH_LENGTH, QSV_MAX_PATH_LENGTH, values, sizeof(ULONG)), NO_ERROR);
  EXPECT_GE(values[0], 260u);
  EXPECT_EQ(values[1], 0u) << "wrote past the one value asked for";
  // Indexes 1 to 2 need two ULONGs but the size given covers one. The calls below have room for
  // two, so their errors come from the range: a start of 0, a start after the end, and an index
  // above QSV_MAX.
  EXPECT_EQ(DosQuerySysInfo(1, 2, values, sizeof(ULONG)), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(DosQuerySysInfo(0, 1, values, sizeof values), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQuerySysInfo(2, 1, values, sizeof values), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQuerySysInfo(QSV_MAX + 1, QSV_MAX + 1, values, sizeof values), ERROR_INVALID_PARAMETER);
}

}  // namespace
