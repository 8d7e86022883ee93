// Reading and writing through the caller's descriptor, shared by every format module.
// Nothing here outlives one gbm_* call: readers and writers live on the stack of that call.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gbm.h"
#include "services.h"

namespace codec {

// Little-endian fields in a header already read into memory.
inline uint16_t Le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t *p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Size of the file behind fd, or -1 when it is not a regular file.
int64_t FileSize(int fd);

// Reads exactly n bytes at offset (pread, so the descriptor's position does not matter).
// GBM_ERR_READ when fewer bytes are there or the read fails.
GBM_ERR ReadAt(int fd, uint64_t offset, void *buffer, size_t n);
// Reads up to n bytes at offset; the count read (short only at the end of the file), -1 on error.
ssize_t ReadUpTo(int fd, uint64_t offset, void *buffer, size_t n);

// Sequential reading from an offset through a buffer. Once a read comes up short every later
// read fails too, so a decoder may check Failed() once per row instead of after every byte.
class Reader {
 public:
  Reader(int fd, uint64_t offset, size_t bufferSize = 64 * 1024);
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;

  // Next byte, or 0 with Failed() set at the end of the data.
  uint8_t Byte();
  // Exactly n bytes into dst; false (and Failed()) when the data ends first.
  bool Read(void *dst, size_t n);
  bool Skip(uint64_t n);
  // Steps back over the byte that the last successful Byte() returned.
  void Unread() {
    if (pos_ > 0) --pos_;
  }
  uint16_t Le16();
  uint32_t Le32();
  uint16_t Be16();
  uint32_t Be32();
  // Offset in the file of the next byte to be read.
  uint64_t Offset() const { return base_ + pos_; }
  bool Failed() const { return failed_; }
  // True when a read failed because the descriptor reported an error, not the end of data.
  bool IoError() const { return ioError_; }

 private:
  bool Fill();

  int fd_;
  uint64_t base_;  // file offset of buffer_[0]
  size_t pos_ = 0, end_ = 0;
  bool failed_ = false, ioError_ = false, eof_ = false;
  std::vector<uint8_t> buffer_;
};

// Buffered writing from the descriptor's current position. The first failed write makes
// every later call a no-op and Finish() report GBM_ERR_WRITE.
class Writer {
 public:
  explicit Writer(int fd, size_t bufferSize = 64 * 1024);
  Writer(const Writer &) = delete;
  Writer &operator=(const Writer &) = delete;

  void Put(const void *src, size_t n);
  void Byte(uint8_t b);
  void Le16(uint16_t v);
  void Le32(uint32_t v);
  void Be16(uint16_t v);
  void Be32(uint32_t v);
  void Text(const char *s);
  // Writes what is buffered; GBM_ERR_OK or GBM_ERR_WRITE.
  GBM_ERR Finish();
  bool Failed() const { return failed_; }

 private:
  void Flush();

  int fd_;
  bool failed_ = false;
  size_t used_ = 0;
  std::vector<uint8_t> buffer_;
};

// The end of a read of pixel data that stopped early. With "errok" (kept by the format in its
// private area) the bytes from `done` to `total` are zeroed and the image counts as read;
// without it the read is GBM_ERR_READ. `done` counts bytes in buffer order.
GBM_ERR Truncated(bool errok, uint8_t *data, size_t done, size_t total);
// The same for a decoder that fills whole rows in file order: rows rowsDone to h - 1 of the
// file (counted from the top when topDown, else from the bottom) are zeroed under "errok".
GBM_ERR TruncatedRows(bool errok, uint8_t *data, size_t stride, int h, int rowsDone, bool topDown);

}  // namespace codec
