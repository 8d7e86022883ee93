// A GIF file's records, read in order through one buffer: the still reads (gif.cpp) and the
// frame player (gif_frames.cpp) walk them the same way.
#pragma once

#include <cstdint>
#include <cstring>

#include "gif_lzw.h"
#include "io.h"

namespace codec {
namespace gif {

struct Rect {
  int x, y, w, h;
};

struct Colour {
  uint8_t r, g, b;
};

struct ImageInfo {
  Rect rect;
  int transparent = -1;  // valid only when below the colour count
  int disposal = 0;
  int delay = 0;
  bool interlaced = false;
  bool localMap = false;
  int nColours = 0;
  int minCodeSize = 0;
  Colour colours[256];
};

// Disposal methods of the graphic control block.
constexpr int kDisposeBackground = 2, kDisposePrevious = 3;

// A GIF file's records, read in order through one buffer.
class GifStream {
 public:
  explicit GifStream(int fd) : in_(fd, 0) { ok_ = Open(); }
  GifStream(const GifStream &) = delete;
  GifStream &operator=(const GifStream &) = delete;
  bool ok() const { return ok_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int globalCount() const { return globalCount_; }
  const Colour *global() const { return global_; }
  Reader &in() { return in_; }
  // The loop count of the last NETSCAPE2.0 (or ANIMEXTS1.0) block walked over: the plays after
  // the first, 0 for ever; -1 without one.
  int loops() const { return loops_; }
  void SetLoops(int loops) { loops_ = loops; }
  // Sub-blocks up to the terminator; false when the file breaks off first.
  bool SkipBlocks() {
    for (;;) {
      uint8_t n = in_.Byte();
      if (in_.Failed()) return false;
      if (n == 0) return true;
      if (!in_.Skip(n)) return false;
    }
  }

 private:
  bool Open() {
    uint8_t head[13];
    if (!in_.Read(head, sizeof head) || std::memcmp(head, "GIF", 3) != 0) return false;
    width_ = Le16(head + 6);
    height_ = Le16(head + 8);
    if (head[10] & 0x80) {
      globalCount_ = 1 << ((head[10] & 7) + 1);
      if (!in_.Read(global_, sizeof(Colour) * size_t(globalCount_))) return false;
    }
    return true;
  }

  Reader in_;
  bool ok_ = false;
  int width_ = 0, height_ = 0, globalCount_ = 0, loops_ = -1;
  Colour global_[256];
};

// Where a walk over the records stops and what it found.
enum class Step { Image, End, Error };

// Walks the records to the next image descriptor, taking in its graphic control block (and
// noting a loop count), and reads the image's LZW code size; the image's data follows.
Step NextImage(GifStream &file, ImageInfo *info);

// An image's data sub-blocks from the read's buffer.
class ReaderBlocks : public LzwBlocks {
 public:
  explicit ReaderBlocks(Reader &in) : in_(in) {}
  const uint8_t *Next(int *n) override {
    uint8_t size = in_.Byte();
    if (in_.Failed() || (size > 0 && !in_.Read(buf_, size))) return failed_ = true, nullptr;
    if (size == 0) return nullptr;
    *n = size;
    return buf_;
  }
  // Whether the file broke off.
  bool failed() const { return failed_; }

 private:
  Reader &in_;
  uint8_t buf_[256];
  bool failed_ = false;
};

}  // namespace gif
}  // namespace codec
