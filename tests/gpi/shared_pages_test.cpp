// A bitmap created from a large runtime heap block takes over its pages copy-on-write. Whatever
// order the buffer and the bitmap are used, written and freed in, each keeps the content it
// should have had after a plain copy.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <thread>

#include "host_runtime.h"
#include "internal/heap.h"
#include "support.h"

using namespace gpitest;

namespace {

// 24 bits, 1500 x 1000: 4.5 MB, above the heap's large-block size.
constexpr int kW = 1500, kH = 1000;
constexpr size_t kBytes = ((24 * kW + 31) / 32) * 4 * size_t(kH);
static_assert(kBytes >= host::kLargeBlock, "the buffer must be a large block");

// A picture in a large runtime block, as the image reader hands it over.
struct HeapPicture {
  uint8_t *bits = static_cast<uint8_t *>(hostrt::malloc(kBytes));
  explicit HeapPicture(uint32_t seed) {
    Pixels px = RandomPixels(kW, kH, 24, seed);
    std::memcpy(bits, px.data.data(), kBytes);
  }
  ~HeapPicture() { Free(); }
  void Free() {
    hostrt::free(bits);
    bits = nullptr;
  }
  std::vector<uint8_t> Snapshot() const { return std::vector<uint8_t>(bits, bits + kBytes); }
};

HBITMAP Create(MemorySpace &space, const uint8_t *bits) {
  Info d = Describe(kW, kH, 24, {});
  space.hbm = GpiCreateBitmap(space.hps, reinterpret_cast<PBITMAPINFOHEADER2>(d.info()), CBM_INIT,
                              const_cast<PBYTE>(bits), d.info());
  if (space.hbm) GpiSetBitmap(space.hps, space.hbm);
  return space.hbm;
}

std::vector<uint8_t> Bits(HPS hps) {
  Info d = Describe(kW, kH, 24, {});
  std::vector<uint8_t> out(kBytes);
  EXPECT_EQ(GpiQueryBitmapBits(hps, 0, kH, out.data(), d.info()), kH);
  return out;
}

// Overwrites rows [first, first + rows) of the bitmap with a pattern; returns what the whole
// bitmap should then hold.
std::vector<uint8_t> WriteRows(HPS hps, std::vector<uint8_t> expected, int first, int rows, uint8_t value) {
  const size_t stride = Stride(24, kW);
  std::vector<uint8_t> pattern(stride * size_t(rows), value);
  Info d = Describe(kW, kH, 24, {});
  EXPECT_EQ(GpiSetBitmapBits(hps, first, rows, pattern.data(), d.info()), rows);
  std::memset(expected.data() + stride * size_t(first), value, pattern.size());
  return expected;
}

// A heap picture, its content as made, and a bitmap created from it.
struct FromPicture {
  HeapPicture picture;
  std::vector<uint8_t> original = picture.Snapshot();
  MemorySpace space;
  explicit FromPicture(uint32_t seed) : picture(seed) { Create(space, picture.bits); }
};

TEST(SharedPagesBitmap, HoldsThePictureWhetherTheBufferIsFreedBeforeOrAfterItIsRead) {
  for (bool readFirst : {false, true}) {
    SCOPED_TRACE(readFirst ? "read, then freed" : "freed, then read");
    FromPicture m(readFirst ? 2 : 1);
    ASSERT_NE(m.space.hbm, NULLHANDLE);
    if (readFirst) {
      EXPECT_EQ(Bits(m.space.hps), m.original);
    }
    m.picture.Free();
    EXPECT_EQ(Bits(m.space.hps), m.original);
  }
}

TEST(SharedPagesBitmap, TakesWritesAfterTheBufferIsFreed) {
  FromPicture m(3);
  ASSERT_NE(m.space.hbm, NULLHANDLE);
  m.picture.Free();
  std::vector<uint8_t> expected = WriteRows(m.space.hps, m.original, 100, 50, 0xA5);
  EXPECT_EQ(Bits(m.space.hps), expected);
}

TEST(SharedPagesBitmap, AndBufferKeepTheirOwnWritesWhileBothLive) {
  FromPicture m(4);
  ASSERT_NE(m.space.hbm, NULLHANDLE);
  // A write to the buffer after the copy does not reach the bitmap ...
  std::memset(m.picture.bits, 0x11, 3 * Stride(24, kW));
  EXPECT_EQ(Bits(m.space.hps), m.original);
  // ... and a write to the bitmap does not reach the buffer.
  std::vector<uint8_t> buffer = m.picture.Snapshot();
  std::vector<uint8_t> expected = WriteRows(m.space.hps, m.original, kH - 10, 10, 0x5A);
  EXPECT_EQ(m.picture.Snapshot(), buffer);
  EXPECT_EQ(Bits(m.space.hps), expected);
}

TEST(SharedPagesBitmap, TwoBitmapsFromOneBufferAreIndependentCopies) {
  HeapPicture picture(5);
  std::vector<uint8_t> original = picture.Snapshot();
  MemorySpace first, second;
  ASSERT_NE(Create(first, picture.bits), NULLHANDLE);
  // The buffer changes between the two copies: the second must see the change, the first not.
  std::memset(picture.bits + kBytes / 2, 0x77, 4096);
  std::vector<uint8_t> changed = picture.Snapshot();
  ASSERT_NE(Create(second, picture.bits), NULLHANDLE);
  picture.Free();

  EXPECT_EQ(Bits(first.hps), original);
  EXPECT_EQ(Bits(second.hps), changed);
  std::vector<uint8_t> expected = WriteRows(second.hps, changed, 0, 20, 0x33);
  EXPECT_EQ(Bits(first.hps), original);
  EXPECT_EQ(Bits(second.hps), expected);
}

TEST(SharedPagesBitmap, DeletedBeforeTheBufferLeavesTheBufferWhole) {
  HeapPicture picture(6);
  std::vector<uint8_t> original = picture.Snapshot();
  {
    MemorySpace space;
    ASSERT_NE(Create(space, picture.bits), NULLHANDLE);
    WriteRows(space.hps, original, 0, 5, 0xEE);
  }
  EXPECT_EQ(picture.Snapshot(), original);
  picture.bits[0] ^= 0xFF;  // still writable
  picture.Free();
  EXPECT_EQ(host::LargeBlocks(), 0u);
}

TEST(SharedPagesBitmap, MadeOnAWorkerIsReadOnAnotherThreadAfterTheWorkerFreedTheBuffer) {
  std::vector<uint8_t> original;
  MemorySpace space;
  std::thread worker([&] {
    HeapPicture picture(7);
    original = picture.Snapshot();
    Create(space, picture.bits);
  });
  worker.join();
  ASSERT_NE(space.hbm, NULLHANDLE);
  EXPECT_EQ(Bits(space.hps), original);
}

// The reader's one bulk read fills a buffer of several memory files from the file, each on a
// thread of its own; the bitmap made from it, read on another thread after the buffer is gone,
// holds the file's bytes.
TEST(SharedPagesBitmap, ABitmapFromABufferFilledFromAFileHoldsTheFilesBytes) {
  constexpr int w = 4000, h = 2500;  // 30 MB: several memory files
  const size_t bytes = Stride(24, w) * size_t(h);
  ASSERT_GT(bytes, 2 * host::kBlockPart);
  Pixels px = RandomPixels(w, h, 24, 17);
  char name[] = "/tmp/shared_fill_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  unlink(name);
  ASSERT_EQ(write(fd, "head", 4), 4);  // the pixels start at an odd offset, as in a file
  ASSERT_EQ(write(fd, px.data.data(), bytes), ssize_t(bytes));
  auto *buffer = static_cast<uint8_t *>(hostrt::malloc(bytes));
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(vimora_heap_fill(fd, 4, buffer, bytes), ssize_t(bytes));
  close(fd);

  MemorySpace space;
  Info d = Describe(w, h, 24, {});
  space.hbm = GpiCreateBitmap(space.hps, reinterpret_cast<PBITMAPINFOHEADER2>(d.info()), CBM_INIT, buffer, d.info());
  ASSERT_NE(space.hbm, NULLHANDLE);
  GpiSetBitmap(space.hps, space.hbm);
  hostrt::free(buffer);
  std::vector<uint8_t> seen(bytes);
  std::thread reader([&] { EXPECT_EQ(GpiQueryBitmapBits(space.hps, 0, h, seen.data(), d.info()), h); });
  reader.join();
  EXPECT_TRUE(seen == px.data);
}

}  // namespace
