// The runtime heap: large blocks behave as the C library's do (content, zero fill, realloc in
// every direction, free of either kind of block), their pages are shared once only, and a
// kernel fill from a file reads what pread would and never reaches a shared block's copy.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host_runtime.h"
#include "internal/heap.h"

namespace {

constexpr size_t kLarge = host::kLargeBlock + 12345;  // not a whole number of pages

std::vector<uint8_t> Pattern(size_t bytes, uint8_t seed) {
  std::vector<uint8_t> v(bytes);
  for (size_t i = 0; i < bytes; ++i) v[i] = uint8_t(i * 131 + seed + (i >> 12));
  return v;
}

TEST(RuntimeHeap, LargeCallocIsZeroAndWritableToItsLastByte) {
  auto *p = static_cast<uint8_t *>(hostrt::calloc(kLarge, 1));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(host::LargeBlocks(), 1u);
  std::vector<uint8_t> zero(kLarge, 0);
  EXPECT_EQ(std::memcmp(p, zero.data(), kLarge), 0);
  p[kLarge - 1] = 9;
  hostrt::free(p);
  EXPECT_EQ(host::LargeBlocks(), 0u);
}

TEST(RuntimeHeap, AnOverrunPastALargeBlocksLastPageFaults) {
  auto *p = static_cast<volatile uint8_t *>(hostrt::malloc(kLarge));
  ASSERT_NE(p, nullptr);
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const size_t end = (kLarge + page - 1) / page * page;
  p[end - 1] = 1;  // the rest of the last page is the block's rounding
  EXPECT_DEATH(p[end] = 1, "");
  hostrt::free(const_cast<uint8_t *>(p));
}

TEST(RuntimeHeap, CallocRefusesACountThatOverflows) {
  EXPECT_EQ(hostrt::calloc(SIZE_MAX / 2, 4), nullptr);
}

TEST(RuntimeHeap, FreeTakesTheCLibrarysBlocksToo) {
  char *text = strdup("photo.png");
  hostrt::free(text);  // must not be mistaken for a large block
  hostrt::free(nullptr);
}

TEST(RuntimeHeap, ReallocKeepsTheContentInEveryDirection) {
  struct Case {
    const char *name;
    size_t from, to;
  } cases[] = {
      {"small to small", 100, 5000},
      {"small to large", 3000, kLarge},
      {"large to larger", kLarge, 2 * kLarge},
      {"large to small", kLarge, 777},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> content = Pattern(c.from, 3);
    auto *p = static_cast<uint8_t *>(hostrt::malloc(c.from));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, content.data(), c.from);
    auto *q = static_cast<uint8_t *>(hostrt::realloc(p, c.to));
    ASSERT_NE(q, nullptr);
    size_t kept = std::min(c.from, c.to);
    EXPECT_EQ(std::memcmp(q, content.data(), kept), 0);
    q[c.to - 1] = 1;
    hostrt::free(q);
  }
  EXPECT_EQ(host::LargeBlocks(), 0u);
}

TEST(RuntimeHeap, PagesOfABlockAreSharedOnceAndOnlyWithinTheBlock) {
  std::vector<uint8_t> content = Pattern(kLarge, 7);
  auto *p = static_cast<uint8_t *>(hostrt::malloc(kLarge));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, content.data(), kLarge);

  host::SharedPages outside;
  EXPECT_FALSE(outside.Share(p + 1, kLarge));  // runs past the end
  EXPECT_FALSE(outside.Share(content.data(), 100));  // not a heap block

  host::SharedPages pages;
  ASSERT_TRUE(pages.Share(p + 100, kLarge - 100));  // a range that starts inside a page
  EXPECT_EQ(std::memcmp(pages.data(), content.data() + 100, kLarge - 100), 0);
  host::SharedPages again;
  EXPECT_FALSE(again.Share(p, kLarge));

  pages.data()[0] = 0xFF;  // private to the mapping
  EXPECT_EQ(p[100], content[100]);
  hostrt::free(p);
  EXPECT_EQ(pages.data()[1], content[101]);

  host::SharedPages moved = std::move(pages);
  EXPECT_FALSE(pages);
  EXPECT_EQ(moved.data()[0], 0xFF);
}

// A file of the given content, removed again at the end of the test.
class TempFile {
 public:
  explicit TempFile(const std::vector<uint8_t> &content) {
    char name[] = "/tmp/heap_fill_XXXXXX";
    fd_ = mkstemp(name);
    path_ = name;
    if (fd_ >= 0 && write(fd_, content.data(), content.size()) != ssize_t(content.size())) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~TempFile() {
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string path_;
};

TEST(RuntimeHeap, AFillFromAFileReadsWhatPreadWouldAndNothingElse) {
  std::vector<uint8_t> content = Pattern(kLarge, 3);
  TempFile file(content);
  ASSERT_GE(file.fd(), 0);
  auto *p = static_cast<uint8_t *>(hostrt::malloc(kLarge));
  ASSERT_NE(p, nullptr);
  std::memset(p, 0x5A, 8192);  // pages already mapped take the file's bytes as well

  // Into the middle of a page, from an odd place in the file, running to the file's end.
  size_t at = 100, from = 777, want = kLarge - at;
  ASSERT_EQ(vimora_heap_fill(file.fd(), from, p + at, want), ssize_t(kLarge - from));
  EXPECT_EQ(std::memcmp(p + at, content.data() + from, kLarge - from), 0);
  for (size_t i = 0; i < at; ++i) ASSERT_EQ(p[i], 0x5A) << i;
  EXPECT_EQ(p[at + kLarge - from], 0);  // past what the file had: untouched
  EXPECT_EQ(vimora_heap_fill(file.fd(), kLarge, p, 4096), 0);  // at the end of the file

  EXPECT_EQ(vimora_heap_fill(file.fd(), 0, p + 1, kLarge), -2);  // runs past the block
  EXPECT_EQ(vimora_heap_fill(file.fd(), 0, content.data(), 4096), -2);  // not a heap block
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  ASSERT_EQ(write(pipeFds[1], "abc", 3), 3);
  EXPECT_EQ(vimora_heap_fill(pipeFds[0], 0, p, 4096), -2);  // no kernel copy: pread's business
  char left[3];
  EXPECT_EQ(read(pipeFds[0], left, 3), 3);  // nothing was taken from it
  close(pipeFds[0]);
  close(pipeFds[1]);
  hostrt::free(p);
}

TEST(RuntimeHeap, AFillIsRefusedOnceTheBlockIsSharedSoTheCopyKeepsItsPages) {
  std::vector<uint8_t> before = Pattern(kLarge, 1), file = Pattern(kLarge, 2);
  TempFile other(file);
  ASSERT_GE(other.fd(), 0);
  auto *p = static_cast<uint8_t *>(hostrt::malloc(kLarge));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, before.data(), kLarge);
  host::SharedPages pages;
  ASSERT_TRUE(pages.Share(p, kLarge));

  EXPECT_EQ(vimora_heap_fill(other.fd(), 0, p, kLarge), -2);
  ASSERT_EQ(pread(other.fd(), p, kLarge, 0), ssize_t(kLarge));  // what the reader does instead
  EXPECT_EQ(std::memcmp(p, file.data(), kLarge), 0);
  EXPECT_EQ(std::memcmp(pages.data(), before.data(), kLarge), 0);
  hostrt::free(p);
  EXPECT_EQ(std::memcmp(pages.data(), before.data(), kLarge), 0);
}

// A block of several memory files: fills, shares and reallocations that cross from one to the
// next behave as within one.
TEST(RuntimeHeap, ABlockOfSeveralMemoryFilesIsOneBlockToFillShareAndMove) {
  const size_t bytes = host::kBlockPart * 7 / 2 + 777;  // three files, the last one shorter
  std::vector<uint8_t> content = Pattern(bytes, 9);
  TempFile file(content);
  ASSERT_GE(file.fd(), 0);
  auto *p = static_cast<uint8_t *>(hostrt::malloc(bytes));
  ASSERT_NE(p, nullptr);
  p[bytes - 1] = 0x77;  // the last byte of the last file
  ASSERT_EQ(vimora_heap_fill(file.fd(), 5, p + 3, bytes - 3), ssize_t(bytes - 5));
  EXPECT_EQ(std::memcmp(p + 3, content.data() + 5, bytes - 5), 0);
  EXPECT_EQ(p[bytes - 2], 0);  // the file ended before the block did
  EXPECT_EQ(p[bytes - 1], 0x77);

  // A file that ends inside the second memory file: the count is pread's.
  std::vector<uint8_t> shortContent = Pattern(host::kBlockPart + 4096 * 3 + 11, 4);
  TempFile shortFile(shortContent);
  ASSERT_EQ(vimora_heap_fill(shortFile.fd(), 0, p, bytes), ssize_t(shortContent.size()));
  EXPECT_EQ(std::memcmp(p, shortContent.data(), shortContent.size()), 0);
  EXPECT_EQ(p[shortContent.size()], content[shortContent.size() + 2]);  // left as it was

  std::vector<uint8_t> now(p, p + bytes);
  host::SharedPages pages;
  ASSERT_TRUE(pages.Share(p + 4097, bytes - 4097));  // starts inside a page, spans every file
  EXPECT_EQ(std::memcmp(pages.data(), now.data() + 4097, bytes - 4097), 0);
  p[host::kBlockPart + 5] ^= 0xFF;  // both sides keep their own writes, in every file
  pages.data()[2 * host::kBlockPart] ^= 0xFF;
  EXPECT_EQ(pages.data()[host::kBlockPart + 5 - 4097], now[host::kBlockPart + 5]);
  EXPECT_EQ(p[2 * host::kBlockPart + 4097], now[2 * host::kBlockPart + 4097]);

  auto *q = static_cast<uint8_t *>(hostrt::realloc(p, bytes + host::kBlockPart));
  ASSERT_NE(q, nullptr);
  now[host::kBlockPart + 5] ^= 0xFF;
  EXPECT_EQ(std::memcmp(q, now.data(), bytes), 0);
  hostrt::free(q);
  EXPECT_EQ(pages.data()[bytes - 4097 - 1], now[bytes - 1]);
  EXPECT_EQ(host::LargeBlocks(), 0u);
}

// A write from memory lands as memcpy would put it, across the block's memory files, and is
// refused (nothing written) outside one unshared block.
TEST(RuntimeHeap, AWriteFromMemoryLandsAsMemcpyWouldAndNowhereElse) {
  const size_t bytes = host::kBlockPart * 5 / 2 + 333;  // three files
  std::vector<uint8_t> content = Pattern(bytes, 4);
  auto *p = static_cast<uint8_t *>(hostrt::calloc(1, bytes));
  ASSERT_NE(p, nullptr);
  // From mid-page in the first file to mid-page in the last, leaving both ends untouched.
  const size_t from = 4096 + 17, count = bytes - from - 4096 - 5;
  ASSERT_EQ(vimora_heap_write(p + from, content.data(), count), ssize_t(count));
  EXPECT_EQ(std::memcmp(p + from, content.data(), count), 0);
  EXPECT_EQ(std::count(p, p + from, 0), ptrdiff_t(from));
  EXPECT_EQ(std::count(p + from + count, p + bytes, 0), ptrdiff_t(bytes - from - count));

  std::vector<uint8_t> foreign(4096, 1);
  EXPECT_EQ(vimora_heap_write(foreign.data(), content.data(), foreign.size()), -2);
  EXPECT_EQ(vimora_heap_write(p + bytes - 10, content.data(), 11), -2);  // past the block's end
  EXPECT_EQ(p[bytes - 10], 0);

  host::SharedPages pages;
  ASSERT_TRUE(pages.Share(p, bytes));
  EXPECT_EQ(vimora_heap_write(p, content.data() + 1, 4096), -2);  // the copy's pages too
  EXPECT_EQ(std::memcmp(pages.data() + from, content.data(), count), 0);
  hostrt::free(p);
}

TEST(RuntimeHeap, SmallBlocksComeFromTheCLibraryAndAreNotShared) {
  void *p = hostrt::malloc(1000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(host::LargeBlocks(), 0u);
  host::SharedPages pages;
  EXPECT_FALSE(pages.Share(p, 1000));
  hostrt::free(p);
}

}  // namespace
