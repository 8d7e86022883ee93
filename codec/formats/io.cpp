/*
 * Moves bytes between a descriptor and the format decoders and encoders. ReadUpTo does the
 * positioned reading, ReadAt turns a short count into an error with a message, and Reader refills
 * its buffer through ReadUpTo, so none of them moves the descriptor's position. Writer gathers
 * small fields and sends them with write() at the current position. Both classes keep a sticky
 * failure flag, which lets callers check once after many calls. Truncated and TruncatedRows decide
 * whether an image cut short is an error or is completed with zeros.
 */
#include "io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "services.h"


namespace codec {

namespace {
// Smaller reads are a reader's own buffers, never a heap block worth the look-up.
constexpr size_t kBulkRead = size_t(1) << 20;
}  // namespace

// Callers must handle -1 themselves: the icon reader then skips its check against the file's end,
// while the JPEG 2000 decoder refuses the file.
int64_t FileSize(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return int64_t(st.st_size);
}

ssize_t ReadUpTo(int fd, uint64_t offset, void *buffer, size_t n) {
  auto *p = static_cast<uint8_t *>(buffer);
  size_t done = 0;
  // The program's heap fills its own large blocks straight from the file; -2 for other memory.
  auto fill = n >= kBulkRead ? Services().fill : nullptr;
  if (fill != nullptr) {
    // What is left (the file's end, or an error) the loop below meets as pread reports it.
    ssize_t got = fill(fd, offset, buffer, n);
    // A negative result leaves done at 0, so the loop reads everything itself; a partial one is
    // continued from where it stopped.
    if (got > 0) done = size_t(got);
  }
  while (done < n) {
    ssize_t got = pread(fd, p + done, n - done, off_t(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      // An error discards the count of bytes already read. errno must stay untouched up to ReadAt,
      // which puts it into its message.
      return -1;
    }
    if (got == 0) break;
    done += size_t(got);
  }
  return ssize_t(done);
}

GBM_ERR ReadAt(int fd, uint64_t offset, void *buffer, size_t n) {
  ssize_t got = ReadUpTo(fd, offset, buffer, n);
  if (got == ssize_t(n)) return GBM_ERR_OK;
  if (got < 0) return Because(GBM_ERR_READ, std::string("the file cannot be read: ") + std::strerror(errno));
  return Because(GBM_ERR_READ, "truncated: the file ends at byte " + std::to_string(offset + uint64_t(got)) +
                                   ", before byte " + std::to_string(offset + n));
}

Reader::Reader(int fd, uint64_t offset, size_t bufferSize) : fd_(fd), base_(offset), buffer_(bufferSize) {}

bool Reader::Fill() {
  if (failed_ || eof_) return false;
  // Keeps Offset() right: base_ passes the spent buffer before both positions return to 0.
  base_ += end_;
  pos_ = end_ = 0;
  ssize_t got = ReadUpTo(fd_, base_, buffer_.data(), buffer_.size());
  if (got < 0) {
    ioError_ = true;
    return false;
  }
  // ReadUpTo comes up short only at the file's end, so the next Fill can refuse without another
  // system call.
  if (size_t(got) < buffer_.size()) eof_ = true;
  end_ = size_t(got);
  return end_ > 0;
}

uint8_t Reader::Byte() {
  if (pos_ == end_ && !Fill()) {
    failed_ = true;
    return 0;
  }
  return buffer_[pos_++];
}

bool Reader::Read(void *dst, size_t n) {
  auto *out = static_cast<uint8_t *>(dst);
  while (n > 0) {
    if (pos_ == end_) {
      if (failed_) return false;
      // Large reads go straight into the destination: no copy through the buffer.
      if (n >= buffer_.size() && !eof_) {
        base_ += end_;
        pos_ = end_ = 0;
        ssize_t got = ReadUpTo(fd_, base_, out, n);
        if (got < 0) ioError_ = true;
        // The buffer stays empty here, so base_ alone carries Offset(), even after a short read.
        if (got > 0) base_ += size_t(got);
        if (got != ssize_t(n)) {
          failed_ = true;
          return false;
        }
        return true;
      }
      if (!Fill()) {
        failed_ = true;
        return false;
      }
    }
    size_t take = end_ - pos_ < n ? end_ - pos_ : n;
    std::memcpy(out, buffer_.data() + pos_, take);
    pos_ += take;
    out += take;
    n -= take;
  }
  return !failed_;
}

bool Reader::Skip(uint64_t n) {
  if (failed_) return false;
  if (n <= end_ - pos_) {
    pos_ += size_t(n);
    return true;
  }
  n -= end_ - pos_;
  // n is now only what lies beyond the buffer. With base_ 0, end_ 100 and pos_ 90, Skip(50) leaves
  // n at 40 and base_ at 140. The file's end is not checked; a later read meets it.
  base_ += end_ + n;
  pos_ = end_ = 0;
  eof_ = false;
  return true;
}

uint16_t Reader::Le16() {
  // Read in a statement of its own, because C++ does not fix the order in which the operands of |
  // are evaluated.
  uint16_t a = Byte();
  return uint16_t(a | (Byte() << 8));
}
uint32_t Reader::Le32() {
  uint32_t a = Le16();
  return a | (uint32_t(Le16()) << 16);
}
uint16_t Reader::Be16() {
  uint16_t a = Byte();
  return uint16_t((a << 8) | Byte());
}
uint32_t Reader::Be32() {
  uint32_t a = Be16();
  return (a << 16) | Be16();
}

Writer::Writer(int fd, size_t bufferSize) : fd_(fd), buffer_(bufferSize) {}

void Writer::Flush() {
  size_t done = 0;
  while (!failed_ && done < used_) {
    ssize_t put = ::write(fd_, buffer_.data() + done, used_ - done);
    if (put < 0 && errno == EINTR) continue;
    // Zero counts as failure too, or the loop could spin without progress.
    if (put <= 0) failed_ = true;
    else done += size_t(put);
  }
  // Emptied even after a failure, so that Put and Byte find room and never index past the buffer.
  used_ = 0;
}

void Writer::Put(const void *src, size_t n) {
  const auto *in = static_cast<const uint8_t *>(src);
  while (n > 0 && !failed_) {
    if (used_ == buffer_.size()) Flush();
    size_t take = buffer_.size() - used_ < n ? buffer_.size() - used_ : n;
    std::memcpy(buffer_.data() + used_, in, take);
    used_ += take;
    in += take;
    n -= take;
  }
}

void Writer::Byte(uint8_t b) {
  if (used_ == buffer_.size()) Flush();
  if (!failed_) buffer_[used_++] = b;
}
void Writer::Le16(uint16_t v) {
  Byte(uint8_t(v));
  Byte(uint8_t(v >> 8));
}
void Writer::Le32(uint32_t v) {
  Le16(uint16_t(v));
  Le16(uint16_t(v >> 16));
}
void Writer::Be16(uint16_t v) {
  Byte(uint8_t(v >> 8));
  Byte(uint8_t(v));
}
void Writer::Be32(uint32_t v) {
  Be16(uint16_t(v >> 16));
  Be16(uint16_t(v));
}
void Writer::Text(const char *s) { Put(s, std::strlen(s)); }

// Must be called last: Writer has no destructor that flushes, so bytes still buffered would be
// lost.
GBM_ERR Writer::Finish() {
  Flush();
  return failed_ ? GBM_ERR_WRITE : GBM_ERR_OK;
}

GBM_ERR Truncated(bool errok, uint8_t *data, size_t done, size_t total) {
  if (!errok)
    return Because(GBM_ERR_READ, "truncated: the pixel data stops after " + std::to_string(done) + " of " +
                                     std::to_string(total) + " bytes");
  // The test keeps total - done from wrapping around when done is past total.
  if (done < total) std::memset(data + done, 0, total - done);
  return GBM_ERR_OK;
}

GBM_ERR TruncatedRows(bool errok, uint8_t *data, size_t stride, int h, int rowsDone, bool topDown) {
  if (!errok)
    return Because(GBM_ERR_READ, "truncated or damaged: the pixel data stops after " +
                                     std::to_string(rowsDone < 0 ? 0 : rowsDone) + " of " + std::to_string(h) + " rows");
  if (rowsDone < 0) rowsDone = 0;
  if (rowsDone >= h) return GBM_ERR_OK;
  // With h 10, rowsDone 7 and stride 32, three rows are missing: bytes 0 to 95 are zeroed when
  // topDown, otherwise bytes 224 to 319.
  size_t rows = size_t(h - rowsDone);
  // Bottom-up: the missing rows are the top of the buffer; top-down: its bottom.
  std::memset(topDown ? data : data + stride * size_t(rowsDone), 0, stride * rows);
  return GBM_ERR_OK;
}

}  // namespace codec
